#!/usr/bin/python3
# A real SMTP server for the tests of the mail alerts, on Debian's
# python3-aiosmtpd, and the reading of a mail by Python's own email package,
# a reader independent of the program's writer.
#
#   mail-sink.py serve DIR   listens on a free port of 127.0.0.1, prints it on
#                            a line of its own, and keeps each message it
#                            receives as DIR/<n>.eml (as received) and
#                            DIR/<n>.json (its envelope and what parse says);
#                            runs until it is stopped
#   mail-sink.py parse FILE  prints what parse says of the mail in FILE (JSON)
import asyncio
import email
import email.policy
import email.utils
import json
import os
import signal
import sys

from aiosmtpd.smtp import SMTP


def parse(raw):
    """What a mail reader sees in `raw`: the headers decoded, the text, and
    every defect the email package finds."""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = [type(d).__name__ for d in msg.defects]
    for name in msg.keys():
        defects += ["%s: %s" % (name, type(d).__name__) for d in msg[name].defects]
    to = msg["To"]
    date = msg["Date"]
    lines = raw.replace(b"\r\n", b"\n").split(b"\n")
    return {
        "from": str(msg["From"]),
        "to": [a.addr_spec for a in to.addresses] if to is not None else [],
        "subject": str(msg["Subject"]),
        "date": str(date),
        "date_valid": date is not None and date.datetime is not None,
        "message_id": str(msg["Message-ID"]),
        "auto_submitted": str(msg["Auto-Submitted"]),
        "mime_version": str(msg["MIME-Version"]),
        "content_type": msg.get_content_type(),
        "charset": msg.get_content_charset(),
        "transfer_encoding": str(msg["Content-Transfer-Encoding"]),
        "body": msg.get_content() if not msg.is_multipart() else None,
        "headers": list(msg.keys()),
        "defects": defects,
        "ascii": all(b < 128 for b in raw),
        "longest_line": max(len(line) for line in lines),
    }


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.folder, str(self.count))
        raw = envelope.original_content or envelope.content
        with open(stem + ".eml", "wb") as f:
            f.write(raw)
        seen = parse(raw)
        seen["envelope_from"] = envelope.mail_from
        seen["envelope_to"] = list(envelope.rcpt_tos)
        with open(stem + ".json.part", "w", encoding="utf-8") as f:
            json.dump(seen, f, ensure_ascii=False)
        os.replace(stem + ".json.part", stem + ".json")
        return "250 Message accepted for delivery"


def serve(folder):
    loop = asyncio.new_event_loop()
    keeper = Keeper(folder)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(keeper, hostname="sink.test"), "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    loop.run_forever()
    server.close()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        serve(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "parse":
        with open(sys.argv[2], "rb") as f:
            print(json.dumps(parse(f.read()), ensure_ascii=False))
    else:
        sys.exit("usage: mail-sink.py serve DIR | parse FILE")


if __name__ == "__main__":
    main()

#pragma once

#include <QString>

#include <cstddef>
#include <functional>

#include "platform/zip/Codec.h"

namespace zipio {

// Proves a deflated entry whole on several cores: the entry's data is cut
// at its restart points (ArchiveReader::Restarts) into pieces that are
// inflated side by side, each with an inflater of its own that starts with
// no history. The entry is whole when every piece inflates without fault to
// exactly the bytes between its restart points, ends exactly where a block
// ends (the last: where the stream ends, at the end of the data), and the
// pieces' sizes and CRC-32s joined are the directory's size and CRC-32: then
// one inflater reading the data from the start gives back the same bytes.
//
// Only ever proves: false means "not proved this way" (no restart points,
// a codec that cannot tell where blocks end, a damaged entry or field alike),
// and the caller reads the entry through as usual to decide.
//
// `tail` gets the last piece's bytes, from the first line start in it on, in
// order, on the calling thread: what a reader of the script's end needs.
// `idle` runs on the calling thread about every 50 ms while the pieces are
// inflated; when it throws, the workers stop and the exception passes on.
// Internal to platform/zip.
bool CheckInPieces(const QString& archive, int index, Codec codec, int threads,
                   const std::function<void(const char* data, std::size_t length)>& tail,
                   const std::function<void()>& idle);

// Inflates only the last piece of the entry (from its last restart point
// on, with no history) and gives its bytes, from the first line start in it
// on, to `tail`, on the calling thread: a script's end read without
// inflating the rest. True when the piece inflated without fault to the
// entry's end and size; that proves nothing of the pieces before it. False
// when the entry has no restart points or the piece does not read so.
// Internal to platform/zip.
bool ReadLastPiece(const QString& archive, int index, Codec codec,
                   const std::function<void(const char* data, std::size_t length)>& tail);

}  // namespace zipio

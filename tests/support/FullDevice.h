#pragma once

#include <QByteArray>
#include <QIODevice>

// A stream that takes `capacity` bytes and then refuses, as a full disk
// does: the write fails with the system's text for it.
class TFullDevice : public QIODevice {
  public:
    explicit TFullDevice(qint64 capacity) : capacity_(capacity) { open(QIODevice::WriteOnly); }
    QByteArray data;  // what was taken

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* d, qint64 size) override {
        if (data.size() + size > capacity_) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        data.append(d, size);
        return size;
    }

  private:
    qint64 capacity_;
};

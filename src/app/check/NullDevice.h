#pragma once

#include <QIODevice>

// A device that takes every write and keeps nothing: the output of a dump
// that is run only for what it reads.
class TNullDevice : public QIODevice {
  public:
    TNullDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

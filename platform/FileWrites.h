#pragma once
// Writing output files so that a failure is known at once and its cause can be told: a write
// that the system cut short is tried again for the rest, which makes the system say why it
// stopped (a full disk, a file-size limit) instead of leaving a silent short count.
#include <QFileDevice>
#include <QString>
#include <cstdint>

namespace kv {

// Writes all size bytes at the file's position; false when any of them could not be written.
bool writeAll(QFileDevice& file, const void* data, int64_t size);

// Why the file's last write or flush failed, as the end of a sentence: "the disk is full",
// "the file is larger than the disk allows", else the system's own text.
QString writeFailureText(const QFileDevice& file);
// The same for a system error number (errno), as libraries that write files report it.
QString writeFailureText(int errorNumber);

}  // namespace kv

#pragma once
// Writing output files so that a failure is known at once and its cause can be told: a write
// that the system cut short is tried again for the rest, which makes the system say why it
// stopped (a full disk, a file-size limit) instead of leaving a silent short count.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <cstdint>
#include <memory>

namespace kv {

// Writes all size bytes at the file's position; false when any of them could not be written.
bool writeAll(QFileDevice& file, const void* data, int64_t size);

// Why the file's last write or flush failed, as the end of a sentence: "the disk is full",
// "the file is larger than the disk allows", else the system's own text.
QString writeFailureText(const QFileDevice& file);
// The same for a system error number (errno), as libraries that write files report it.
QString writeFailureText(int errorNumber);

// A file written whole or not at all. The bytes go to a new file beside the named one, which
// takes the name only once every byte is written, flushed and on the disk; a failure at any
// step leaves a file of that name as it was and nothing half-written under the name, and why()
// gives the cause as the end of a sentence (taken before the new file is dropped). A device or a
// pipe of that name is written to directly: open() never waits for a pipe's reader (a pipe that
// nothing reads is refused at once), and a reader that leaves during the save fails the write.
class WholeFile {
 public:
  explicit WholeFile(const QString& fileName);
  ~WholeFile();  // a file not committed is dropped
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Creates the new file; false when it cannot be made.
  bool open();
  bool write(const void* data, int64_t size);
  bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
  // Puts the new file in place of the old; false when anything written since open failed.
  bool commit();
  const QString& why() const { return why_; }

 private:
  bool fail(const QString& why);
  // open() for a device or a pipe.
  bool openSpecial();
  void drop();

  std::unique_ptr<QFileDevice> file_;
  QString why_;
};

// Replaces fileName with bytes through a WholeFile; false with why.
bool saveWholeFile(const QString& fileName, const QByteArray& bytes, QString& why);

}  // namespace kv

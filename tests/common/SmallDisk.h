#pragma once
// A place where files can only grow so far, for tests of writers meeting a full disk. Where the
// test may mount file systems, the folder is a tmpfs of that size (writes fail with "no space");
// elsewhere (an unprivileged container) it is an ordinary folder, and run() carries the work out
// in a child process under a file-size limit of that size (writes fail with "file too large").
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "common/Fixtures.h"

namespace kvtest {

class SmallDisk {
 public:
  explicit SmallDisk(int64_t bytes);
  ~SmallDisk();  // unmounts the tmpfs
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  QString file(const QString& name) const { return dir_.file(name); }
  // A real tmpfs: a write that does not fit is told as a full disk.
  bool mounted() const { return mounted_; }

  // Runs work where files stop at the size given, and returns what it returned. In a child
  // process only these strings come back: assertions belong after run(), on them and the files.
  QStringList run(const std::function<QStringList()>& work);

 private:
  TempDir dir_;
  int64_t bytes_;
  bool mounted_ = false;
};

}  // namespace kvtest

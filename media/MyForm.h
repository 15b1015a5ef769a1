#pragma once
// The base of the program's main window and most of its dialogs. A mix-in, so that dialogs
// (QDialog) and the main window (QMainWindow) share it.
#include <cstdint>

namespace kv {

class TMyForm {
 public:
  virtual ~TMyForm() = default;
  int32_t Depth = 0;
};

}  // namespace kv

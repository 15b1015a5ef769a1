#include "media/PreviewState.h"

namespace kv {

TPreviewState PreviewState;

}  // namespace kv

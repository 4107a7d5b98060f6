#include "render/resources/Views.h"

namespace render {

bool IsViewActive(int) {
    return false;
}

bool ViewHasCamera(int) {
    return false;
}

} // namespace render

#include "toolkit/testing.h"

// What the test API is the same on every backend.
namespace toolkit::testing {

void ModalAnswerer::thenAcceptBox(std::vector<Box>* seen)
{
    then([seen](Modal& modal) {
        if (modal.kind() != ModalKind::box) {
            seen->push_back({ u"not a message box", modal.caption(), BoxIcon::other, false });
            modal.close();
            return;
        }
        seen->push_back({ modal.caption(), modal.text(), modal.icon(), modal.onTop() });
        modal.accept();
    });
}

} // namespace toolkit::testing

/*
 * Ask reports OK only when the modal run accepted and the edit still holds text.
 */
#include "dialogs/newCategoryDialog.h"

namespace kelpics {

bool TNewCategoryDialog::Ask(std::string& name, const std::function<bool()>& showModal) const {
    if (!showModal || !showModal() || !OkEnabled()) return false;
    name = text_;
    return true;
}

}  // namespace kelpics

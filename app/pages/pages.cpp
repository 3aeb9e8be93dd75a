// The registration of the built pages; the others show as empty pages.
#include "app/pages/pages.h"

#include "app/pages/login/login.h"

namespace quib {

void RegisterPages() { RegisterLoginPage(); }

}  // namespace quib

// The registration of the built pages; the others show as empty pages.
#include "app/pages/pages.h"

#include "app/pages/booking/buchungen.h"
#include "app/pages/info/info.h"
#include "app/pages/login/login.h"
#include "app/pages/options/optionen.h"
#include "app/pages/resources/resso.h"
#include "app/pages/users/user.h"
#include "app/shell/mainform.h"
#include "app/shell/pagefactory.h"

namespace quib {

void RegisterPages() {
  RegisterLoginPage();
  RegisterPage(kPageBuchungen, [] { return new TfrmBuchungen; });
  RegisterPage(kPageOptionen, [] { return new TfrmOptionen; });
  RegisterPage(kPageInfo, [] { return new TfrmInfo; });
  RegisterResourcePage();
  RegisterUserPage();
}

}  // namespace quib

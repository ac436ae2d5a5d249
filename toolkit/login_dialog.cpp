#include "toolkit/login_dialog.h"

#include "toolkit/application.h"
#include "toolkit/backend.h"

bool LoginDialog(const std::u16string& databaseName, std::u16string& userName, std::u16string& password)
{
    const toolkit::backend::LoginRequest request { databaseName, userName, !userName.empty(), [] {
                                                      if (Application)
                                                          Application->userWaits();
                                                  } };
    std::u16string typedUser;
    std::u16string typedPassword;
    if (!toolkit::backend::runLoginDialog(request, typedUser, typedPassword))
        return false;
    userName = std::move(typedUser);
    password = std::move(typedPassword);
    return true;
}

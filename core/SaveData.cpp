#include "SaveData.h"

#include "Code.h"
#include "Text.h"

void SaveData::Event_Run() {
    Code::WriteToken token(db);
    try {
        Code::ConnectWithRetry(db, *this);
        token.Take(*this);
        for (const platform::SqlStatement& statement : sql) {
            db.SQLExecute(statement);  // a failing statement does not stop the others
            platform::Yield();
        }
        db.Commit();
        token.GiveBack();
        if (!platform::Same(ReturnTo, QStringLiteral("none"))) DoReturnCall();
    } catch (const std::exception&) {
        // Ends silently; the token is given back as `token` goes out of scope.
    }
}

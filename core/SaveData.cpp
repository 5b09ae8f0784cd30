#include "SaveData.h"

#include "Log.h"
#include "Text.h"
#include "Transaction.h"
#include "WriteToken.h"

void SaveData::Event_Run() {
    try {
        Code::ConnectWithRetry(db, *this);
        Code::WriteToken token;  // declared before the transaction: rolled back first, given back after
        token.Take(*this);
        platform::Transaction transaction(db);
        for (const platform::SqlStatement& statement : sql) {
            db.SQLExecute(statement);  // a failing statement does not stop the others
            platform::Yield();
        }
        transaction.Commit();
        token.GiveBack();
        if (!platform::Same(ReturnTo, QStringLiteral("none"))) DoReturnCall();
    } catch (const std::exception&) {
        // Ends silently for the user; the token has been given back as the scope was left.
        platform::LogCaught("settings writer");
    }
}

namespace Code {

void SaveToDB(std::vector<platform::SqlStatement> sql, const QString& ReturnTo) {
    auto writer = std::make_shared<SaveData>();
    writer->sql = std::move(sql);
    writer->ReturnTo = ReturnTo;
    writer->Run();
}

}  // namespace Code

#pragma once
// The background settings writer: runs its statements and one commit on its own connection once it
// holds the write token. Nobody keeps or kills it; it ends when its statements are committed.
#include "Database.h"
#include "Thread.h"

#include <QString>
#include <vector>

class SaveData : public platform::Thread {
public:
    std::vector<platform::SqlStatement> sql;
    QString ReturnTo;

protected:
    void Event_Run() override;
    virtual void DoReturnCall() {}

private:
    platform::SQLiteDatabase db;
};

namespace Code {
// Hands the statements to a new background SaveData thread and returns at once.
void SaveToDB(std::vector<platform::SqlStatement> sql, const QString& ReturnTo);
}  // namespace Code

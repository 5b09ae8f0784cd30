#pragma once
// Shared set-up of the batch window tests: a fresh program database in a temporary application folder, a
// scripted Ui, and helpers that run the window's jobs to their end.
#include "Batch.h"
#include "BatchFindDupes.h"
#include "BatchLoadFolder.h"
#include "Code.h"
#include "FileId.h"
#include "Implicit.h"
#include "NativePath.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <filesystem>
#include <fcntl.h>

struct BatchFixture : ::testing::Test {
    TestAppFolder app;
    ScriptedUi* ui = nullptr;
    QTemporaryDir files;  // the test's own fixture tree

    void SetUp() override {
        ui = &ScriptedUi::Install();
        CreateProgramDatabase(app);
    }
    void TearDown() override {
        if (Batch* w = platform::Implicit<Batch>::Existing()) w->close();
        WaitUntil([] { return !platform::Implicit<Batch>::Existing() && platform::LiveThreadCount() == 0; });
        std::filesystem::remove_all(QFile::encodeName(files.path()).toStdString());  // names Qt cannot remove
    }

    static Batch* Window() { return platform::Implicit<Batch>::Get(); }
    QByteArray Root() const { return QFile::encodeName(files.path()) + "/"; }

    static bool Idle() { return platform::LiveThreadCount() == 0 && Window()->pbLoadBatch->isEnabled(); }

    // "Load Batch" with the chooser answering `folder`; returns when the load and its settings write
    // have ended.
    void Load(const QString& folder) {
        ui->folderAnswers.push_back(folder);
        Window()->pbLoadBatch->click();
        ASSERT_TRUE(WaitUntil(Idle));
    }
    static void FindDupes() {
        Window()->pbFindDupesInBatch->click();
        ASSERT_TRUE(WaitUntil(Idle));
    }

    // Adds a row as the loader would, for the file `name` in `folder` (ending with "/"), with the file's
    // identity when it exists.
    static int AddRow(const QString& folder, const QString& name, const QString& rowID) {
        BatchList* list = Window()->List;
        list->AddRow(name);
        const int row = list->LastIndex();
        list->SetCell(row, 7, folder);
        list->SetCell(row, BatchListModel::kRowID, rowID);
        struct statx st;
        if (platform::LookAt(AT_FDCWD, platform::ToNative(folder + name).constData(), st) == 0)
            list->Model().SetIdentity(row, platform::IdOf(st));
        return row;
    }

    static QString Setting(const char* column) {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        if (!db.Connect()) return "?";
        auto rs = db.SQLSelect(QStringLiteral("Select %1 from Settings").arg(column));
        return rs && !rs->Eof() ? rs->IdxField(1).StringValue() : QString("?");
    }
};

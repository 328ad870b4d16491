// Shared set-up of the data module tests: a fresh database from the schema
// script, opened through the data module, and a recorder of dialogs.
#pragma once
#include "core/dialogs.h"
#include "core/database.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <memory>

// Gives each test a fresh database file, a data module opened on it, and a recorder of dialogs.
class DbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = testenv::freshDatabase();
        ASSERT_FALSE(path.isEmpty());
        // Every dialog is recorded and answered with Ok. The previous handler is kept so TearDown
        // can put it back.
        oldHandler = sirmon::setDialogHandler([this](const sirmon::DialogRequest &r) {
            dialogs.push_back(r);
            return int(sirmon::DialogResult::Ok);
        });
        dm = openModule(path);
    }
    void TearDown() override
    {
        // The module is dropped before the old handler is restored, so anything it reports while
        // closing still goes to this recorder.
        dm.reset();
        sirmon::setDialogHandler(oldHandler);
    }

    static std::unique_ptr<sirmon::Database> openModule(const QString &fbdb)
    {
        sirmon::DbSettings s;
        s.fbdb = fbdb;
        s.doctorName = QStringLiteral("Dr. Teszt");
        auto m = std::make_unique<sirmon::Database>(s);
        m->open();
        return m;
    }

    // Returns 0 when the result cannot be read as a number.
    int count(const QString &table)
    {
        return dm->queryValue(QStringLiteral("select count(*) from ") + table).toInt();
    }

    QString path;
    std::unique_ptr<sirmon::Database> dm;
    std::vector<sirmon::DialogRequest> dialogs;
    sirmon::DialogHandler oldHandler;
};

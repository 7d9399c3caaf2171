#include "support/PgServer.h"
#include "support/ToolRun.h"

#include "core/RuntimeError.h"
#include "platform/Database.h"
#include "platform/FaultSeam.h"
#include "plant/Outbox.h"
#include "plant/PlantSchema.h"
#include "plant/PlantSender.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A box of line3-a at that row of a workbook, with a fresh id.
Outbox::Entry boxAt(int32_t firstRow, std::vector<BoxRow> rows)
{
    Outbox::Entry e;
    e.id = QUuid::createUuid();
    e.station = QStringLiteral("line3-a");
    e.workbook = QStringLiteral("20261207.xls");
    e.firstRow = firstRow;
    e.writtenAt = QDateTime::currentDateTimeUtc();
    e.rows = std::move(rows);
    return e;
}

ToolRun zantrelDb(const QStringList &args)
{
    return ToolRun::of(QStringLiteral("zantrel-db"), args);
}

ToolRun zantrelFind(const QStringList &args)
{
    return ToolRun::of(QStringLiteral("zantrel-find"), args);
}

QString one(database::Connection &db, const QString &sql, const QStringList &parameters = {})
{
    const auto rows = db.run(sql, parameters);
    return rows.empty() || rows[0].empty() ? QString() : rows[0][0].value_or(QStringLiteral("<null>"));
}

} // namespace

class TestPlantRecord : public QObject
{
    Q_OBJECT
    PgServer m_server;
    int m_databases = 0;

    // A database of its own for each test; roles are the server's.
    QString freshDatabase()
    {
        const QString name = QStringLiteral("plant%1").arg(++m_databases);
        database::connect(m_server.url())->run(QStringLiteral("CREATE DATABASE %1").arg(name));
        return name;
    }

    // A fresh record with the schema, and station line3-a belonging to login line3;
    // the script runs as the superuser before the station is added. The superuser's connection.
    std::unique_ptr<database::Connection> recordForLine3a(const QString &name, const QString &script = QString())
    {
        if (zantrelDb({"init", m_server.url(QStringLiteral("postgres"), name)}).status != 0)
            return nullptr;
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), name));
        admin->runScript("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'line3') THEN "
                         "CREATE ROLE line3 LOGIN; END IF; END $$; GRANT zantrel_station TO line3;");
        if (!script.isEmpty())
            admin->runScript(script);
        plantschema::addStation(*admin, QStringLiteral("line3-a"), QStringLiteral("line3"));
        return admin;
    }

private slots:
    void initTestCase()
    {
        const QString why = m_server.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void theSchemaIsMadeOnceAndARecordedBoxNeverChanges()
    {
        const QString name = freshDatabase();
        ToolRun run = zantrelDb({"init", m_server.url(QStringLiteral("postgres"), name)});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.contains("applied 001_plant_record.sql (version 1)\napplied 002_pack_conflicts.sql (version 2)\n"
                                  "applied 003_board.sql (version 3)\napplied 004_box_place.sql (version 4)\n"
                                  "applied 005_station_logins.sql (version 5)"),
                 qPrintable(run.out + run.errors));
        run = zantrelDb({"init", m_server.url(QStringLiteral("postgres"), name)});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.contains(QStringLiteral("at version %1: nothing to do").arg(plantschema::knownVersion())), qPrintable(run.out));

        // The DBA's three lines of the README give a station its login.
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), name));
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.schema_version"), QString::number(plantschema::knownVersion()));
        admin->runScript("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'line3') THEN "
                         "CREATE ROLE line3 LOGIN; END IF; END $$;"
                         "GRANT zantrel_station TO line3;"
                         "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'board') THEN "
                         "CREATE ROLE board LOGIN; END IF; END $$;"
                         "GRANT zantrel_reader TO board;");
        run = zantrelDb({"station", "add", "line3-a", "line3", m_server.url(QStringLiteral("postgres"), name)});
        QVERIFY2(run.status == 0 && run.out.contains("station line3-a belongs to login line3"), qPrintable(run.out + run.errors));
        QCOMPARE(zantrelDb({"station", "add", "line3-x", "nobody", m_server.url(QStringLiteral("postgres"), name)}).status, 2);

        // A barcode with quotes, backslashes and semicolons is stored as it is.
        const QString odd = QStringLiteral("A'1\"; DROP TABLE zantrel.boxes; --\\x00");
        auto station = database::connect(m_server.url(QStringLiteral("line3"), name));
        const QString id = QStringLiteral("6f1c3a52-1d3e-4d0a-9c51-0b1a2c3d4e5f");
        station->run("INSERT INTO zantrel.boxes (box_id, station, outer_label, workbook, first_row, row_count, written_at)"
                     " VALUES ($1, $2, $3, $4, $5, $6, $7)",
                     {id, "line3-a", "W001", "20261207.xls", "2", "3", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        station->run("INSERT INTO zantrel.box_rows (box_id, row_index, kind, text, middle_label) VALUES"
                     " ($1, 0, 0, 'W001', NULL), ($1, 1, 1, 'Z001', NULL), ($1, 2, 2, $2, 'Z001')",
                     {id, odd});
        QCOMPARE(one(*station, "SELECT barcode FROM zantrel.pack_locations WHERE sheet_row = 4"), odd);
        QCOMPARE(one(*station, "SELECT outer_label || '|' || middle_label || '|' || workbook FROM zantrel.pack_locations WHERE barcode = $1", {odd}),
                 QStringLiteral("W001|Z001|20261207.xls"));

        // The station role adds and reads; it can neither change nor delete a recorded box.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, station->run("UPDATE zantrel.boxes SET outer_label = 'W999'"));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, station->run("DELETE FROM zantrel.box_rows"));
        // Not even the owner can: a recorded box never changes.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, admin->run("UPDATE zantrel.box_rows SET text = 'x'"));
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.box_rows"), QStringLiteral("3"));

        // The reader only reads.
        auto reader = database::connect(m_server.url(QStringLiteral("board"), name));
        QCOMPARE(one(*reader, "SELECT count(*) FROM zantrel.pack_locations"), QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, reader->run("INSERT INTO zantrel.station_state VALUES ('x', now(), 0, '')"));

        // Which box holds a pack, across the line.
        const ToolRun found = zantrelFind({"--db", m_server.url(QStringLiteral("board"), name), odd, "A00404"});
        QCOMPARE(found.status, 0);
        QCOMPARE(found.out, QStringLiteral("20261207.xls\t4\tW001\tZ001\t%1\tline3-a\n").arg(odd));
        QCOMPARE(zantrelFind({"--db", m_server.url(QStringLiteral("board"), name), "--box", "W001"}).out.count('\n'), 1);
        QCOMPARE(zantrelFind({"--db", m_server.url(QStringLiteral("board"), name), "A00404"}).status, 1);
        QCOMPARE(zantrelFind({"--db", m_server.url(QStringLiteral("nobody"), name), "A00404"}).status, 2);

        const ToolRun status = zantrelDb({"status", m_server.url(QStringLiteral("board"), name)});
        QCOMPARE(status.status, 0);
        QVERIFY2(status.out.contains("line3-a\t1\tW001\t"), qPrintable(status.out + status.errors));

        // A station writes only for itself: line4's login owns line4-a, and line3 can
        // neither add a box, nor the state, nor a conflict for it; nor a conflict of
        // its own box for a pack that is in no other box.
        admin->runScript("CREATE ROLE line4 LOGIN; GRANT zantrel_station TO line4;");
        QCOMPARE(zantrelDb({"station", "add", "line4-a", "line4", m_server.url(QStringLiteral("postgres"), name)}).status, 0);
        auto other = database::connect(m_server.url(QStringLiteral("line4"), name));
        const QString theirs = QStringLiteral("0b8f1f8e-2f7c-4d27-8f55-3d8a7f0c1a11");
        other->run("INSERT INTO zantrel.boxes (box_id, station, outer_label, workbook, first_row, row_count, written_at)"
                   " VALUES ($1, 'line4-a', 'V001', '20261207.xls', 2, 3, now())", {theirs});
        other->run("INSERT INTO zantrel.box_rows VALUES ($1, 0, 0, 'V001', NULL), ($1, 1, 1, 'Y001', NULL), ($1, 2, 2, $2, 'Y001')", {theirs, odd});
        const auto refused = [&](const char *sql, const QStringList &parameters) {
            try {
                station->run(QString::fromLatin1(sql), parameters);
            } catch (const RuntimeError &e) {
                return e.description().contains(QStringLiteral("row-level security"));
            }
            return false;
        };
        QVERIFY(refused("INSERT INTO zantrel.boxes (box_id, station, outer_label, workbook, first_row, row_count, written_at)"
                        " VALUES (gen_random_uuid(), 'line4-a', 'W666', '20261207.xls', 90, 1, now())", {}));
        QVERIFY(refused("INSERT INTO zantrel.boxes (box_id, station, outer_label, workbook, first_row, row_count, written_at)"
                        " VALUES (gen_random_uuid(), 'nobody-s', 'W666', '20261207.xls', 90, 1, now())", {}));
        QVERIFY(refused("INSERT INTO zantrel.box_rows VALUES ($1, 3, 2, 'P', 'Y001')", {theirs}));
        QVERIFY(refused("INSERT INTO zantrel.station_state VALUES ('line4-a', now(), 0, '')", {}));
        QVERIFY(refused("INSERT INTO zantrel.pack_conflicts (barcode, box_id, earlier_box) VALUES ($1, $2, $3)", {odd, theirs, id}));
        QVERIFY(refused("INSERT INTO zantrel.pack_conflicts (barcode, box_id, earlier_box) VALUES ('nowhere', $1, $2)", {id, theirs}));
        // Its own state goes in and changes; another's it cannot touch.
        station->run("INSERT INTO zantrel.station_state VALUES ('line3-a', now(), 0, '')");
        other->run("INSERT INTO zantrel.station_state VALUES ('line4-a', now(), 0, '')");
        station->run("UPDATE zantrel.station_state SET backlog = 9");
        QCOMPARE(one(*admin, "SELECT string_agg(station || '=' || backlog, ' ' ORDER BY station) FROM zantrel.station_state"),
                 QStringLiteral("line3-a=9 line4-a=0"));
        // The real conflict, the second box's station records it.
        other->run("INSERT INTO zantrel.pack_conflicts (barcode, box_id, earlier_box) VALUES ($1, $2, $3)", {odd, theirs, id});

        // A decision's time is the server's and its login the session's, whatever is typed.
        admin->runScript("CREATE ROLE chief LOGIN; GRANT zantrel_supervisor TO chief;");
        auto chief = database::connect(m_server.url(QStringLiteral("chief"), name));
        chief->run("INSERT INTO zantrel.conflict_decisions (box_id, barcode, earlier_box, keep_in, decided_by, reason, decided_at)"
                   " VALUES ($1, $2, $3, $3, '王主管', '抽样', '2099-01-01')", {theirs, odd, id});
        QCOMPARE(one(*admin, "SELECT decided_by || ' ' || decided_login || ' ' || (decided_at < now() + interval '1 minute')"
                             " FROM zantrel.conflict_decisions"),
                 QStringLiteral("王主管 chief true"));
    }

    void aNewerSchemaIsToldAndLeftAlone()
    {
        const QString name = freshDatabase();
        QCOMPARE(zantrelDb({"init", m_server.url(QStringLiteral("postgres"), name)}).status, 0);
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), name));
        admin->run("INSERT INTO zantrel.schema_version (version, name) VALUES (99, 'from a later program')");
        QCOMPARE(plantschema::installedVersion(*admin), 99);
        const ToolRun run = zantrelDb({"init", m_server.url(QStringLiteral("postgres"), name)});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.errors.contains(QStringLiteral("架构版本 99 比本程序认识的版本 %1 新").arg(plantschema::knownVersion())), qPrintable(run.errors));
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.schema_version"), QString::number(plantschema::knownVersion() + 1));
    }

    void withoutTheSchemaStatusSaysSo()
    {
        const QString name = freshDatabase();
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), name));
        QCOMPARE(plantschema::installedVersion(*admin), 0);
        const ToolRun run = zantrelDb({"status", m_server.url(QStringLiteral("postgres"), name)});
        QCOMPARE(run.status, 2);
        QVERIFY(run.errors.contains(QStringLiteral("zantrel-db init")));
        QCOMPARE(zantrelDb({"status", m_server.url(QStringLiteral("nobody"), name)}).status, 2);
    }

    void theOutboxReachesTheRecordOnce()
    {
        const QString name = freshDatabase();
        auto admin = recordForLine3a(name);
        QVERIFY(admin);
        QTemporaryDir folder;
        Outbox outbox(folder.path());
        std::vector<Outbox::Entry> boxes;
        for (int n = 0; n < 3; ++n) {
            const Outbox::Entry e = boxAt(2 + 5 * n, {{BoxRow::OuterLabel, QStringLiteral("W00%1").arg(n)},
                                                      {BoxRow::MiddleLabel, QStringLiteral("Z00%1").arg(n)},
                                                      {BoxRow::Pack, QStringLiteral("A'%1\\;").arg(n)},
                                                      {BoxRow::MiddleLabel, QStringLiteral("Z10%1").arg(n)},
                                                      {BoxRow::Pack, QStringLiteral("B%1").arg(n)}});
            outbox.add(e);
            boxes.push_back(e);
        }
        PlantSender sender(m_server.url(QStringLiteral("line3"), name), QStringLiteral("line3-a"), outbox, 2);
        PlantSender::Report report = sender.deliver({QStringLiteral("W003"), {}, {}, {}});
        QVERIFY2(report.recorded, qPrintable(report.why));
        QCOMPARE(report.backlog, 0);
        QVERIFY(outbox.pending().empty());
        QCOMPARE(one(*admin, "SELECT string_agg(barcode || '@' || outer_label || '/' || middle_label || '#' || sheet_row, ' ' ORDER BY sheet_row)"
                             " FROM zantrel.pack_locations"),
                 QStringLiteral("A'0\\;@W000/Z000#4 B0@W000/Z100#6 A'1\\;@W001/Z001#9 B1@W001/Z101#11 A'2\\;@W002/Z002#14 B2@W002/Z102#16"));
        QCOMPARE(one(*admin, "SELECT backlog || ' ' || packing FROM zantrel.station_state WHERE station = 'line3-a'"), QStringLiteral("0 W003"));

        // Killed after the commit, before the outbox was compacted: delivered again, stored once.
        outbox.add(boxes[1]);
        report = sender.deliver();
        QVERIFY2(report.recorded, qPrintable(report.why));
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.boxes"), QStringLiteral("3"));
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.box_rows"), QStringLiteral("15"));

        // A box at a place the record holds, under another id (read back from the
        // workbook, or from a journal older than ids): stored once.
        Outbox::Entry again = boxes[2];
        again.id = QUuid::createUuid();
        outbox.add(again);
        report = sender.deliver();
        QVERIFY2(report.recorded, qPrintable(report.why));
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.boxes"), QStringLiteral("3"));

        // A server process that stops answering costs a timeout, and the box waits.
        Outbox::Entry late = boxes[0];
        late.id = QUuid::createUuid();
        late.firstRow = 40;
        outbox.add(late);
        QVERIFY(m_server.pause());
        report = sender.deliver();
        QVERIFY(m_server.resume());
        QVERIFY(!report.recorded);
        QCOMPARE(report.backlog, 1);
        QCOMPARE(outbox.pending().size(), size_t(1));
        // Back again: the backlog drains by itself on the next delivery.
        report = sender.deliver();
        QVERIFY2(report.recorded, qPrintable(report.why));
        QCOMPARE(report.backlog, 0);
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.boxes"), QStringLiteral("4"));
    }

    // A delivery far longer than the socket holds, sent while the server stops reading:
    // the sending waits no longer than an answer would, and the boxes wait for the next try.
    void aStoppedServerCannotHoldASendingUp()
    {
        const QString name = freshDatabase();
        auto admin = recordForLine3a(name);
        QVERIFY(admin);
        QTemporaryDir folder;
        Outbox outbox(folder.path());
        PlantSender sender(m_server.url(QStringLiteral("line3"), name), QStringLiteral("line3-a"), outbox, 2);
        outbox.add(boxAt(2, {{BoxRow::OuterLabel, QStringLiteral("W0")}, {BoxRow::Pack, QStringLiteral("A0")}}));
        QVERIFY(sender.deliver().recorded); // connected
        const QString filler(200, QLatin1Char('x'));
        for (int n = 1; n <= 20; ++n) {
            std::vector<BoxRow> rows{{BoxRow::OuterLabel, QStringLiteral("W%1").arg(n)}};
            for (int p = 0; p < 500; ++p)
                rows.push_back({BoxRow::Pack, QStringLiteral("%1-%2-").arg(n).arg(p) + filler});
            outbox.add(boxAt(2 + 501 * n, rows));
        }
        // Stopped as the boxes' rows are about to go, after what came before was answered.
        int steps = 0;
        faultseam::setForTests([&](faultseam::Point p, const QString &) {
            if (p == faultseam::Point::DeliveryStep && ++steps == 5)
                m_server.pause();
            return 0;
        });
        const auto unhook = qScopeGuard([] { faultseam::setForTests(nullptr); });
        std::mutex lock;
        std::condition_variable done;
        std::optional<PlantSender::Report> report;
        std::thread delivering([&] {
            PlantSender::Report r = sender.deliver();
            const std::lock_guard<std::mutex> g(lock);
            report = r;
            done.notify_all();
        });
        bool returned = false;
        {
            std::unique_lock<std::mutex> g(lock);
            returned = done.wait_for(g, std::chrono::seconds(60), [&] { return report.has_value(); });
        }
        QVERIFY(m_server.resume());
        delivering.join();
        faultseam::setForTests(nullptr);
        QCOMPARE(steps, 5);
        QVERIFY2(returned, "the delivery waited for the stopped server");
        QVERIFY(!report->recorded);
        QCOMPARE(report->backlog, 20);
        QTRY_VERIFY_WITH_TIMEOUT(sender.deliver().recorded, 30000);
        QCOMPARE(one(*admin, "SELECT count(*) FROM zantrel.boxes"), QStringLiteral("21"));
    }

    // Boxes delivered together see each other as boxes delivered one by one would: a
    // pack in two of them is a conflict of the later one, as is a pack the record holds.
    void packsRepeatedWithinOneDeliveryAreConflicts()
    {
        const QString name = freshDatabase();
        auto admin = recordForLine3a(name);
        QVERIFY(admin);
        QTemporaryDir folder;
        Outbox outbox(folder.path());
        PlantSender sender(m_server.url(QStringLiteral("line3"), name), QStringLiteral("line3-a"), outbox, 5);
        const auto box = [](int n, std::vector<BoxRow> packs) {
            std::vector<BoxRow> rows{{BoxRow::OuterLabel, QStringLiteral("W%1").arg(n)}, {BoxRow::MiddleLabel, QStringLiteral("Z%1").arg(n)}};
            rows.insert(rows.end(), packs.begin(), packs.end());
            return boxAt(2 + 4 * n, rows);
        };
        const BoxRow gs1Pack{BoxRow::Pack, QStringLiteral("(01)09501101530003(21)S1"),
                             {{QStringLiteral("01"), QStringLiteral("09501101530003")}, {QStringLiteral("21"), QStringLiteral("S1")}}};
        outbox.add(box(0, {{BoxRow::Pack, QStringLiteral("Q")}}));
        QVERIFY2(sender.deliver().recorded, "the earlier box");
        outbox.add(box(1, {{BoxRow::Pack, QStringLiteral("P1")}, gs1Pack}));
        outbox.add(box(2, {{BoxRow::Pack, QStringLiteral("P1")}, {BoxRow::Pack, QStringLiteral("Q")}}));
        outbox.add(box(3, {{BoxRow::Pack, QStringLiteral("P1")}, gs1Pack, {BoxRow::Pack, QStringLiteral("P1")}}));
        // A box too large to go with the others: its statements come after theirs.
        std::vector<BoxRow> large{{BoxRow::Pack, QStringLiteral("P1")}};
        for (int p = 0; p < 5000; ++p)
            large.push_back({BoxRow::Pack, QStringLiteral("L%1").arg(p)});
        outbox.add(box(4, large));
        const PlantSender::Report report = sender.deliver();
        QVERIFY2(report.recorded, qPrintable(report.why));
        QStringList told;
        for (const PackConflict &c : report.conflicts)
            told << c.ourBox + QLatin1Char(':') + c.barcode + QLatin1Char('<') + c.otherBox;
        QCOMPARE(told.join(QLatin1Char(' ')), QStringLiteral("W2:P1<W1 W2:Q<W0 W3:(01)09501101530003(21)S1<W1 W3:P1<W1 W3:P1<W2 W4:P1<W1 W4:P1<W2 W4:P1<W3"));
        QCOMPARE(one(*admin, "SELECT string_agg(second_box || ':' || barcode || '<' || first_box, ' ' ORDER BY second_box, barcode, first_box)"
                             " FROM zantrel.conflicts"),
                 told.join(QLatin1Char(' ')));
    }

    void aBoxTheRecordRefusesBlocksNoOther()
    {
        const QString name = freshDatabase();
        // The barcode index as before version 4: a btree, whose entries have a size limit.
        auto admin = recordForLine3a(name, QStringLiteral("DROP INDEX zantrel.box_rows_barcode;"
                                                          "CREATE INDEX box_rows_barcode ON zantrel.box_rows (text) WHERE kind = 2;"));
        QVERIFY(admin);
        QTemporaryDir folder;
        Outbox outbox(folder.path());
        // 3,000 characters that do not compress, as a misread or a data matrix may give.
        QString longBarcode;
        QRandomGenerator random(3000);
        while (longBarcode.size() < 3000)
            longBarcode += QLatin1Char(char('!' + random.bounded(94)));
        for (int n = 1; n <= 3; ++n)
            outbox.add(boxAt(2 + 4 * n, {{BoxRow::OuterLabel, QStringLiteral("W00%1").arg(n)}, {BoxRow::MiddleLabel, QStringLiteral("Z00%1").arg(n)},
                                         {BoxRow::Pack, n == 2 ? longBarcode : QStringLiteral("A%1").arg(n)}}));
        PlantSender sender(m_server.url(QStringLiteral("line3"), name), QStringLiteral("line3-a"), outbox, 5);
        PlantSender::Report report = sender.deliver();
        // The boxes before and after it are recorded; it is set aside and named.
        QVERIFY2(report.recorded, qPrintable(report.why));
        QCOMPARE(report.backlog, 0);
        QCOMPARE(report.refused, QStringList{QStringLiteral("W002")});
        QCOMPARE(one(*admin, "SELECT string_agg(outer_label, ' ' ORDER BY outer_label) FROM zantrel.boxes"), QStringLiteral("W001 W003"));
        QCOMPARE(Outbox(folder.path(), PlantSender::refusedFileName()).pending().size(), size_t(1));
        QCOMPARE(one(*admin, "SELECT refused FROM zantrel.station_state WHERE station = 'line3-a'"), QStringLiteral("1 箱：W002"));
        ToolRun status = zantrelDb({"status", m_server.url(QStringLiteral("postgres"), name)});
        QVERIFY2(status.out.contains(QStringLiteral("1 箱：W002")), qPrintable(status.out));

        // Once the schema takes it (the index of version 4), it is recorded whole.
        admin->runScript("DROP INDEX zantrel.box_rows_barcode;"
                         "CREATE INDEX box_rows_barcode ON zantrel.box_rows USING hash (text) WHERE kind = 2;");
        const PlantSender::Retried retried = sender.retryRefused();
        QVERIFY2(retried.why.isEmpty(), qPrintable(retried.why));
        QCOMPARE(retried.delivered, 1);
        QCOMPARE(one(*admin, "SELECT length(barcode) FROM zantrel.pack_locations WHERE outer_label = 'W002'"), QStringLiteral("3000"));
        QVERIFY(Outbox(folder.path(), PlantSender::refusedFileName()).pending().empty());
        report = sender.deliver();
        QVERIFY(report.refused.isEmpty());
        QCOMPARE(one(*admin, "SELECT refused FROM zantrel.station_state WHERE station = 'line3-a'"), QString());
    }

    void aPasswordInTheUrlIsFound()
    {
        QString problem;
        QCOMPARE(database::passwordIn("postgresql://line3:secret@db.plant/zantrel?sslmode=verify-full", &problem),
                 std::optional<QString>(QStringLiteral("secret")));
        QCOMPARE(database::passwordIn("host=db.plant password=s3 dbname=zantrel", &problem), std::optional<QString>("s3"));
        QCOMPARE(database::passwordIn("service=zantrel", &problem), std::optional<QString>(QString()));
        QVERIFY(!database::passwordIn("host='unterminated", &problem));
        QVERIFY(!problem.isEmpty());
    }

    void everyConnectionKeepsItselfAlive()
    {
        auto keys = [](const QString &url) {
            QMap<QByteArray, QByteArray> added;
            for (const auto &[key, value] : database::optionsAdded(url, 7))
                added[key] = value;
            return added;
        };
        const QMap<QByteArray, QByteArray> plain = keys(QStringLiteral("service=zantrel"));
        QCOMPARE(plain.value("keepalives"), QByteArray("1"));
        QCOMPARE(plain.value("keepalives_idle"), QByteArray("30"));
        QCOMPARE(plain.value("client_encoding"), QByteArray("UTF8"));
        QCOMPARE(plain.value("connect_timeout"), QByteArray("7"));
        // What the plant's url sets stays its own, in either form.
        const QMap<QByteArray, QByteArray> own = keys(QStringLiteral("postgresql://line3@db.plant/zantrel?keepalives_idle=5"));
        QVERIFY(!own.contains("keepalives_idle"));
        QVERIFY(own.contains("keepalives_count"));
        QVERIFY(!keys(QStringLiteral("host=db.plant keepalives=0")).contains("keepalives"));
    }
};

QTEST_GUILESS_MAIN(TestPlantRecord)
#include "tst_plant_record.moc"

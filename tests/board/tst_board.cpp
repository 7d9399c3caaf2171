#include "Impostors.h"
#include "support/Mutation.h"
#include "support/DeliverBox.h"
#include "support/PlantDb.h"
#include "support/ToolRun.h"

#include "board/BoardSessions.h"

#include "board/BoardData.h"
#include "board/BoardJson.h"
#include "board/BoardOptions.h"
#include "board/BoardServer.h"
#include "board/HourChart.h"
#include "core/RuntimeError.h"
#include "plant/Outbox.h"
#include "plant/PlantSender.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
    QNetworkReply *reply = nullptr; // headers; owned by the manager
    QByteArray header(const char *name) const { return reply->rawHeader(name); }
};

Answer request(QNetworkAccessManager &net, const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {},
               const QByteArray &post = QByteArray())
{
    QNetworkRequest r{QUrl(url)};
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &h : headers)
        r.setRawHeader(h.first, h.second);
    if (!post.isNull())
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = post.isNull() ? net.get(r) : net.post(r, post);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply};
}

QJsonObject object(const Answer &a)
{
    return QJsonDocument::fromJson(a.body).object();
}

QString writeTokenFile(const QTemporaryDir &dir, const QByteArray &content, QFile::Permissions permissions)
{
    const QString path = dir.filePath(QStringLiteral("token-%1").arg(QRandomGenerator::global()->generate()));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.close();
    f.setPermissions(permissions);
    return path;
}

// What a server sent on one raw connection: until it closed it, or until a whole
// head arrived and nothing more for two seconds.
struct RawAnswer
{
    QByteArray bytes;
    bool closed = false;
    QByteArray header(const QByteArray &lowerName) const
    {
        for (const QByteArray &line : bytes.left(bytes.indexOf("\r\n\r\n")).split('\n'))
            if (line.toLower().startsWith(lowerName + ':'))
                return line.mid(lowerName.size() + 1).trimmed();
        return QByteArray();
    }
};

RawAnswer raw(quint16 port, const QByteArray &request)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    RawAnswer a;
    if (!s.waitForConnected(5000))
        return a;
    s.write(request);
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(a.bytes.contains("\r\n\r\n") ? 2000 : 10000))
        a.bytes += s.readAll();
    a.bytes += s.readAll();
    a.closed = s.state() != QAbstractSocket::ConnectedState;
    return a;
}

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

class TestBoard : public QObject
{
    Q_OBJECT
    PgServer m_server;
    QString m_db;
    qint64 m_midnight = 0;
    int m_delivered = 0;
    QTemporaryDir m_folder;

    QString url(const QString &user) const { return m_server.url(user, m_db); }

    // A box through the stations' own sender, written at midnight + minutes.
    QStringList deliver(const QString &station, int minutes, const QString &outer, const QStringList &packs)
    {
        std::vector<BoxRow> rows{{BoxRow::OuterLabel, outer}, {BoxRow::MiddleLabel, QStringLiteral("Z1")}};
        for (const QString &p : packs)
            rows.push_back({BoxRow::Pack, p});
        // Each box at a place of its own.
        const PlantSender::Report r = deliverBox(url(QStringLiteral("line3")), station, 2 + 10 * m_delivered++,
                                                 QDateTime::fromSecsSinceEpoch(m_midnight + minutes * 60), rows);
        [&] { QVERIFY2(r.recorded, qPrintable(r.why)); }();
        QStringList found;
        for (const auto &c : r.conflicts)
            found << c.barcode;
        return found;
    }

    const board::Station *stationIn(const board::Snapshot &s, const QString &name)
    {
        for (const board::Station &st : s.stations)
            if (st.name == name)
                return &st;
        return nullptr;
    }

private slots:
    // A supervisor's session lives while he uses it, 15 idle minutes and 8 hours at most;
    // its token is his alone and ends at logout.
    void sessionsEndAfterTheirTime()
    {
        using namespace std::chrono;
        board::BoardSessions sessions;
        board::BoardSessions::Clock::time_point now = board::BoardSessions::Clock::now();
        sessions.setClockForTests([&] { return now; });
        const QByteArray a = sessions.begin({QStringLiteral("S001"), QStringLiteral("周班长"), false});
        const QByteArray b = sessions.begin({QStringLiteral("Q001"), QStringLiteral("孙质检"), false});
        QCOMPARE(a.size(), 64);
        QVERIFY(a != b);
        QCOMPARE(sessions.find(a)->name, QStringLiteral("周班长"));
        QVERIFY(!sessions.find(a.left(63) + (a.endsWith('0') ? "1" : "0")));
        // Used every 14 minutes, it lives on, up to 8 hours from its opening.
        for (int n = 0; n < 34; ++n) {
            now += minutes(14);
            QVERIFY2(sessions.find(a), qPrintable(QString::number(n)));
        }
        now += minutes(14); // 8 h 10 min after it opened
        QVERIFY(!sessions.find(a));
        // Idle for more than 15 minutes: ended.
        QVERIFY(!sessions.find(b));
        const QByteArray c = sessions.begin({QStringLiteral("S001"), QStringLiteral("周班长"), false});
        now += minutes(16);
        QVERIFY(!sessions.find(c));
        const QByteArray d = sessions.begin({QStringLiteral("S001"), QStringLiteral("周班长"), false});
        sessions.end(d);
        QVERIFY(!sessions.find(d));
    }

    void initTestCase()
    {
        const QString why = m_server.start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        m_db = plantdb::make(m_server, QStringLiteral("board"));
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), m_db));
        plantdb::addBoardLogin(*admin);
        admin->runScript("CREATE ROLE looker LOGIN; GRANT zantrel_reader TO looker;");
        // A day that began ten hours ago: every box of the test is in the past.
        m_midnight = (QDateTime::currentSecsSinceEpoch() - 10 * 3600) / 3600 * 3600;
    }

    void startingOptionsAndTheTokenFile()
    {
        QStringList problems;
        board::Options o = board::parseArguments({"--db", "host=/tmp dbname=zantrel"}, &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QVERIFY(o.address.isLoopback());
        QCOMPARE(o.port, quint16(8765));
        QVERIFY(o.token.isEmpty());

        // The line's network only with a token; a password never on the command line.
        problems.clear();
        board::parseArguments({"--db", "host=/tmp", "--listen", "0.0.0.0:8080"}, &problems);
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems[0].contains("--token-file"));
        problems.clear();
        board::parseArguments({"--db", "postgresql://board:s3cret@db/zantrel"}, &problems);
        QCOMPARE(problems.size(), 1);
        QVERIFY(!problems[0].contains("s3cret"));
        for (const char *bad : {"8080", "0.0.0.0", "nowhere:80", "1.2.3.4:70000", ":80"}) {
            problems.clear();
            board::parseArguments({"--db", "host=/tmp", "--listen", bad}, &problems);
            QVERIFY2(!problems.isEmpty(), bad);
        }
        problems.clear();
        board::parseArguments({"--idle-minutes", "0"}, &problems);
        QCOMPARE(problems.size(), 2); // no --db, and 0 minutes

        QTemporaryDir dir;
        const QString good = writeTokenFile(dir, "abcdefghijklmnop-0123\nsecond line\n", kOwnerOnly);
        problems.clear();
        o = board::parseArguments({"--db", "host=/tmp", "--listen", "[::]:0", "--token-file", good}, &problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QCOMPARE(o.token, QStringLiteral("abcdefghijklmnop-0123"));
        QCOMPARE(o.port, quint16(0));
        QVERIFY(!o.address.isLoopback());
        for (const auto &[content, permissions] : std::vector<std::pair<QByteArray, QFile::Permissions>>{
                 {"abcdefghijklmnop-0123\n", kOwnerOnly | QFile::ReadOther},
                 {"short\n", kOwnerOnly},
                 {"\n", kOwnerOnly},
                 {"abcdefghij klmnop-0123\n", kOwnerOnly},
                 {"abcdefghijklmnop;0123\n", kOwnerOnly}}) {
            problems.clear();
            QVERIFY(board::readTokenFile(writeTokenFile(dir, content, permissions), &problems).isEmpty());
            QCOMPARE(problems.size(), 1);
        }
        problems.clear();
        QVERIFY(board::readTokenFile(dir.filePath("missing"), &problems).isEmpty());
        QCOMPARE(problems.size(), 1);
        // What is no token file (a pipe nobody writes to, a device, a folder, a huge file)
        // is told at once and left as it is; the board never waits on it.
        for (int kind : {int(impostor::Pipe), int(impostor::EndlessDevice), int(impostor::Folder), int(impostor::Oversized)}) {
            const QString odd = dir.filePath(QStringLiteral("impostor-%1").arg(kind));
            QVERIFY(impostor::make(kind, odd, 64 << 10));
            problems.clear();
            QVERIFY(board::readTokenFile(odd, &problems).isEmpty());
            QVERIFY2(problems.size() == 1 && problems[0].contains(odd), qPrintable(problems.join('\n')));
            QVERIFY(impostor::unchanged(kind, odd, 64 << 10));
        }

        // A person edits the token file: whatever it holds, the board reads a usable
        // token or tells why not, and never crashes.
        QRandomGenerator random(7401);
        const QByteArray seed = "abcdefghijklmnop-0123_XYZ.~\r\nrest of the file\n";
        const QString path = dir.filePath("fuzzed");
        for (int n = 0; n < 3000; ++n) {
            const QByteArray bytes = mutated(seed, random, 8);
            QFile::remove(path);
            writeTokenFile(dir, bytes, kOwnerOnly); // a throwaway name; the fuzzed one is written below
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            f.setPermissions(kOwnerOnly);
            problems.clear();
            const QString token = board::readTokenFile(path, &problems);
            QVERIFY(token.isEmpty() != problems.isEmpty());
            if (!token.isEmpty())
                QVERIFY(token.size() >= 16 && !token.contains(' ') && !token.contains(';') && !token.contains('\n'));
        }
    }

    void theDayOfEveryStationFromTheRecord()
    {
        QCOMPARE(board::stateOf(60, 10, 10), board::StationState::Writing);
        QCOMPARE(board::stateOf(11 * 60, 10, 10), board::StationState::Idle);
        QCOMPARE(board::stateOf(-1, 10, 10), board::StationState::Idle); // heard, but never wrote a box
        QCOMPARE(board::stateOf(60, 121, 10), board::StationState::NotHeard);
        QCOMPARE(board::stateOf(60, -1, 10), board::StationState::NotHeard);

        deliver("line3-a", 70, "W001", {"A1", "A2", "A3"});
        deliver("line3-a", 80, "W002", {"A4", "A5"});
        const int nowMinutes = int((QDateTime::currentSecsSinceEpoch() - m_midnight) / 60);
        deliver("line3-a", nowMinutes, "W003", {"A6"});
        deliver("line3-b", 75, "V001", {"B1", "B2"});
        deliver("line3-b", -30, "V000", {"B0"}); // yesterday: not today's output
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), m_db));
        // A box recorded before boxes carried their pack count is counted row by row.
        admin->runScript("INSERT INTO zantrel.boxes (box_id, station, outer_label, workbook, first_row, row_count, written_at)"
                         " VALUES ('0b8f1f8e-2f7c-4d27-8f55-3d8a7f0c1a11', 'line3-c', 'U001', 'x.xls', 2, 4, to_timestamp("
                         + QString::number(m_midnight + 3 * 3600 + 5) + "));"
                         "INSERT INTO zantrel.box_rows VALUES ('0b8f1f8e-2f7c-4d27-8f55-3d8a7f0c1a11', 0, 0, 'U001', NULL),"
                         " ('0b8f1f8e-2f7c-4d27-8f55-3d8a7f0c1a11', 1, 1, 'Z1', NULL),"
                         " ('0b8f1f8e-2f7c-4d27-8f55-3d8a7f0c1a11', 2, 2, 'C1', 'Z1'), ('0b8f1f8e-2f7c-4d27-8f55-3d8a7f0c1a11', 3, 2, 'C2', 'Z1');"
                         // b has not been heard from for five minutes; c never reported.
                         "UPDATE zantrel.station_state SET heard_at = now() - interval '5 minutes', backlog = 7 WHERE station = 'line3-b';");
        QCOMPARE(plantdb::one(*admin, "SELECT count(*) FROM zantrel.boxes WHERE pack_count IS NULL"), QStringLiteral("1"));

        board::BoardData data(url("board"), 10);
        const board::Snapshot s = data.snapshot(m_midnight);
        QStringList names;
        for (const board::Station &st : s.stations)
            names << st.name;
        QCOMPARE(names, QStringList({"line3-a", "line3-b", "line3-c"}));
        const board::Station &a = *stationIn(s, "line3-a");
        QCOMPARE(a.boxesToday, 3);
        QCOMPARE(a.packsToday, qint64(6));
        QCOMPARE(a.lastBox, QStringLiteral("W003"));
        QCOMPARE(a.backlog, 0);
        QCOMPARE(a.state, board::StationState::Writing);
        QCOMPARE(a.hours.size(), size_t(2));
        QCOMPARE(a.hours[0].hour, 1);
        QCOMPARE(a.hours[0].boxes, 2);
        QCOMPARE(a.hours[0].packs, qint64(5));
        QCOMPARE(a.hours[1].hour, nowMinutes / 60);
        const board::Station &b = *stationIn(s, "line3-b");
        QCOMPARE(b.boxesToday, 1);
        QCOMPARE(b.packsToday, qint64(2));
        QCOMPARE(b.backlog, 7);
        QCOMPARE(b.state, board::StationState::NotHeard);
        const board::Station &c = *stationIn(s, "line3-c");
        QCOMPARE(c.packsToday, qint64(2));
        QCOMPARE(c.hours.size(), size_t(1));
        QCOMPARE(c.hours[0].hour, 3);
        QCOMPARE(c.backlog, -1);
        QCOMPARE(c.state, board::StationState::NotHeard);

        // Idle: heard from, but the last box is older than the minutes given.
        board::BoardData strict(url("board"), 1);
        admin->runScript("UPDATE zantrel.station_state SET heard_at = now() WHERE station = 'line3-b'");
        QCOMPARE(stationIn(strict.snapshot(m_midnight), "line3-b")->state, board::StationState::Idle);

        // The first request after the database server restarted is answered.
        m_server.stop();
        QCOMPARE(m_server.startAgain(), QString());
        QCOMPARE(stationIn(strict.snapshot(m_midnight), "line3-a")->boxesToday, 3);
        admin = database::connect(m_server.url(QStringLiteral("postgres"), m_db));

        // A station's clock as it reported it: one far off is shown beside its state.
        QVERIFY(a.clockSkew && std::abs(*a.clockSkew) <= 5);
        admin->runScript("UPDATE zantrel.station_state SET clock_skew = -36000 WHERE station = 'line3-b'");
        const board::Snapshot withSkew = strict.snapshot(m_midnight);
        QCOMPARE(stationIn(withSkew, "line3-b")->clockSkew, std::optional<int>(-36000));
        QStringList clocks;
        const QJsonObject page = board::snapshotJson(&withSkew, {true, m_midnight + 3600, {}}, m_midnight + 3600, {1, false});
        for (const QJsonValue &st : page.value("stations").toArray())
            clocks << st.toObject().value("name").toString() + '=' + st.toObject().value("clock").toString();
        clocks.sort();
        QCOMPARE(clocks, QStringList({"line3-a=", QStringLiteral("line3-b=时钟相差 600 分钟"), "line3-c="}));

        // Problems first: not heard from, then idle, then writing; by name within each.
        QStringList order;
        for (const board::Station &st : board::problemsFirst(s.stations))
            order << st.name;
        QCOMPARE(order, QStringList({"line3-b", "line3-c", "line3-a"}));
        const QString summary = QStringLiteral("未联系 2 · 空闲 0 · 在写 1 · 今日全线 5 箱 10 包 · 待决定 0");
        QCOMPARE(board::summaryLine(s), summary);
        const QJsonObject json = board::snapshotJson(&s, {true, m_midnight + 3600, {}}, m_midnight + 3600, {10, true});
        QCOMPARE(json.value("summary").toString(), summary);
        QCOMPARE(json.value("total").toObject().value("packs").toInt(), 10);
        QCOMPARE(json.value("stations").toArray().at(0).toObject().value("name").toString(), QStringLiteral("line3-b"));
        // The board's login is a supervisor's: with a token it may decide.
        QVERIFY(json.value("canDecide").toBool());
        QVERIFY(json.value("readOnly").toString().isEmpty());
        // Never read: nothing listed, nothing to decide, and why it is empty.
        const QJsonObject never = board::snapshotJson(nullptr, {false, 0, QStringLiteral("无法连接中央记录")}, m_midnight, {10, true});
        QVERIFY(never.value("stations").toArray().isEmpty() && !never.value("canDecide").toBool());
        QCOMPARE(never.value("problem").toString(), QStringLiteral("无法连接中央记录"));

        // The chart: one bar per hour with boxes, names as text.
        const QByteArray svg = board::hourChartSvg(s.stations, -1);
        QXmlStreamReader xml(svg);
        QStringList bars;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("rect"))
                bars << xml.attributes().value("data-hour").toString() + "=" + xml.attributes().value("data-packs").toString();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(bars, QStringList({"1=5", QStringLiteral("%1=1").arg(nowMinutes / 60), "1=2", "3=2"}));
        board::Station odd;
        odd.name = QStringLiteral("<script>alert(1)</script>&");
        QVERIFY(board::hourChartSvg({odd}, 3).contains("&lt;script&gt;alert(1)&lt;/script&gt;&amp;"));

        // The scale ends at a round number above the busiest hour.
        QCOMPARE(board::niceScaleTop(1), qint64(1));
        QCOMPARE(board::niceScaleTop(3), qint64(5));
        QCOMPARE(board::niceScaleTop(101), qint64(200));
        QCOMPARE(board::niceScaleTop(5000), qint64(5000));
        // Past a dozen stations, one compact row each: a heat map with the current hour marked.
        std::vector<board::Station> many(board::kBarsUpTo + 1);
        for (size_t i = 0; i < many.size(); ++i) {
            many[i].name = QStringLiteral("s%1").arg(i);
            many[i].hours = {{int(i % 24), 1, qint64(i + 1)}};
        }
        QXmlStreamReader heat(board::hourChartSvg(many, 5));
        int cells = 0, marks = 0, barsThere = 0;
        while (!heat.atEnd())
            if (heat.readNext() == QXmlStreamReader::StartElement && heat.name() == QLatin1String("rect")) {
                const QString cls = heat.attributes().value("class").toString();
                cells += cls == QLatin1String("cell");
                marks += cls == QLatin1String("now");
                barsThere += cls == QLatin1String("bar");
            }
        QVERIFY2(!heat.hasError(), qPrintable(heat.errorString()));
        QCOMPARE(cells, int(many.size()));
        QCOMPARE(marks, 1);
        QCOMPARE(barsThere, 0);
        many.pop_back();
        QVERIFY(board::hourChartSvg(many, 5).contains("class=\"bar\""));
        QVERIFY(board::hourChartSvg(many, 5).contains(QStringLiteral("包/小时").toUtf8()));
    }

    void lookupAndDecisionsOnConflicts()
    {
        const QString odd = QStringLiteral("P'1\"; DROP TABLE zantrel.boxes; --");
        deliver("line3-d", 100, "X001", {"D1", odd});
        QCOMPARE(deliver("line3-e", 110, "Y001", {odd, "E1"}), QStringList({odd}));

        // The same answer as zantrel-find --db, for a pack and for a box.
        board::BoardData data(url("board"), 10);
        for (const QString &q : {odd, QStringLiteral("Y001")}) {
            QStringList shown;
            for (const packlocations::Location &l : data.lookup(q))
                shown << QStringList{l.workbook, QString::number(l.sheetRow), l.outerLabel, l.middleLabel, l.barcode, l.station}.join('\t');
            const ToolRun find = ToolRun::of("zantrel-find", q == odd ? QStringList{"--db", url("board"), q}
                                                                      : QStringList{"--db", url("board"), "--box", q});
            QCOMPARE(find.status, 0);
            QCOMPARE(shown.join('\n') + '\n', find.out);
        }
        QCOMPARE(data.lookup("Y001").size(), size_t(2));
        QVERIFY(data.lookup("nothing such").empty());

        // One clock: a database whose sessions keep another time zone than the board's
        // shows the box at the same time in the lookup as in the station table.
        database::connect(m_server.url(QStringLiteral("postgres"), m_db))
            ->runScript(QStringLiteral("ALTER DATABASE %1 SET timezone = 'Pacific/Kiritimati'").arg(m_db));
        board::BoardData otherZone(url("board"), 10);
        const QString expected = QDateTime::fromSecsSinceEpoch(m_midnight + 110 * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const std::vector<packlocations::Location> y = otherZone.lookup(QStringLiteral("Y001"));
        QVERIFY(!y.empty());
        QCOMPARE(y.front().writtenAt, expected);
        // … and the conflict's table shows the same time as the lookup.
        const board::Snapshot zoned = otherZone.snapshot(m_midnight);
        const QJsonObject shown = board::snapshotJson(&zoned, {true, m_midnight, {}}, m_midnight, {10, false});
        const QString second = shown.value("conflicts").toArray().at(0).toObject().value("secondWritten").toString();
        QVERIFY2(!second.isEmpty() && expected.contains(second), qPrintable(second + " / " + expected));
        QVERIFY(!shown.value("zone").toString().isEmpty());
        database::connect(m_server.url(QStringLiteral("postgres"), m_db))->runScript(QStringLiteral("ALTER DATABASE %1 RESET timezone").arg(m_db));

        board::Snapshot s = data.snapshot(m_midnight);
        QCOMPARE(s.openConflicts, 1);
        const board::Conflict k = s.conflicts.at(0);
        QCOMPARE(k.barcode, odd);
        QCOMPARE(k.firstBox, QStringLiteral("X001"));
        QCOMPARE(k.secondStation, QStringLiteral("line3-e"));
        QVERIFY(!k.settled);

        board::Decision d{k.secondBoxId, k.barcode, k.firstBoxId, k.firstBoxId, QStringLiteral("王主管"), QStringLiteral("X001 已发货"), {}, {}};
        board::Decision wrong = d;
        wrong.reason = QStringLiteral("  ");
        QCOMPARE(data.decide(wrong), board::DecisionResult::Invalid);
        wrong = d;
        wrong.keepIn = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QCOMPARE(data.decide(wrong), board::DecisionResult::Invalid);
        wrong = d;
        wrong.barcode = QStringLiteral("D1");
        QCOMPARE(data.decide(wrong), board::DecisionResult::NoSuchConflict);
        // A login that only reads may not decide, and nothing is recorded.
        board::BoardData looking(url("looker"), 10);
        QCOMPARE(looking.decide(d), board::DecisionResult::NotAllowed);
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), m_db));
        QCOMPARE(plantdb::one(*admin, "SELECT count(*) FROM zantrel.conflict_decisions"), QStringLiteral("0"));

        QCOMPARE(data.decide(d), board::DecisionResult::Recorded);
        QCOMPARE(data.decide(d), board::DecisionResult::AlreadySettled);
        QCOMPARE(plantdb::one(*admin, "SELECT decided_by || '|' || reason || '|' || (keep_in = earlier_box)::text"
                                      " FROM zantrel.conflict_decisions"),
                 QStringLiteral("王主管|X001 已发货|true"));
        s = data.snapshot(m_midnight);
        QCOMPARE(s.openConflicts, 0);
        QVERIFY(s.conflicts.at(0).settled);
        QCOMPARE(s.conflicts.at(0).decidedBy, QStringLiteral("王主管"));

        // A correction names the decision it corrects and is a record of its own; one
        // that names a decision no longer the last is refused, and nothing changes.
        board::Decision correction = d;
        correction.keepIn = k.secondBoxId;
        correction.decidedBy = QStringLiteral("李经理");
        correction.reason = QStringLiteral("X001 未发货，退回");
        const QString firstDecision = s.conflicts.at(0).decisionId;
        correction.corrects = firstDecision;
        QVERIFY(!correction.corrects.isEmpty());
        QCOMPARE(data.decide(correction), board::DecisionResult::Recorded);
        QCOMPARE(data.decide(correction), board::DecisionResult::AlreadySettled);
        correction.corrects = QStringLiteral("x1");
        QCOMPARE(data.decide(correction), board::DecisionResult::Invalid);
        QCOMPARE(plantdb::one(*admin, "SELECT count(*) FROM zantrel.conflict_decisions"), QStringLiteral("2"));
        s = data.snapshot(m_midnight);
        QCOMPARE(s.conflicts.at(0).keepIn, k.secondBoxId);
        QCOMPARE(s.conflicts.at(0).decidedBy, QStringLiteral("李经理"));
        QVERIFY(s.conflicts.at(0).decisionId != firstDecision);

        // A reading login sees the board without decisions, and the page says why once.
        const board::Snapshot read = looking.snapshot(m_midnight);
        QVERIFY(!read.supervisor);
        const QJsonObject readOnly = board::snapshotJson(&read, {true, m_midnight, {}}, m_midnight, {10, true});
        QVERIFY(!readOnly.value("canDecide").toBool());
        QVERIFY(readOnly.value("readOnly").toString().contains("zantrel_supervisor"));

        // The board's own connection reads with the readers' rights: a supervisor's
        // write goes only through the decision.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, {
            auto asReader = database::connect(url("board"));
            asReader->runScript("SET ROLE zantrel_reader");
            asReader->run("INSERT INTO zantrel.conflict_decisions (box_id, barcode, earlier_box, keep_in, decided_by, reason)"
                          " SELECT box_id, barcode, earlier_box, box_id, 'x', 'y' FROM zantrel.pack_conflicts");
        });
    }

    // Stations are updated before the schema: until then a new station delivers to
    // a record of version 2, which has no pack count, and the board says what is missing.
    void aStationDeliversToARecordWithoutPackCounts()
    {
        const QString older = plantdb::make(m_server, QStringLiteral("older"));
        auto admin = database::connect(m_server.url(QStringLiteral("postgres"), older));
        admin->runScript("DROP INDEX zantrel.boxes_written; DROP INDEX zantrel.boxes_uncounted; DROP INDEX zantrel.boxes_place;"
                         "ALTER TABLE zantrel.boxes DROP COLUMN pack_count; DELETE FROM zantrel.schema_version WHERE version >= 3;");
        QCOMPARE(plantschema::installedVersion(*admin), 2);
        QTemporaryDir folder;
        Outbox outbox(folder.path());
        Outbox::Entry e;
        e.id = QUuid::createUuid();
        e.station = QStringLiteral("line3-a");
        e.workbook = QStringLiteral("20261208.xls");
        e.firstRow = 2;
        e.writtenAt = QDateTime::currentDateTime();
        e.rows = {{BoxRow::OuterLabel, "W001"}, {BoxRow::MiddleLabel, "Z1"}, {BoxRow::Pack, "A1"}};
        outbox.add(e);
        PlantSender sender(m_server.url(QStringLiteral("line3"), older), e.station, outbox);
        const PlantSender::Report r = sender.deliver();
        QVERIFY2(r.recorded, qPrintable(r.why));
        QCOMPARE(plantdb::one(*admin, "SELECT count(*) FROM zantrel.pack_locations"), QStringLiteral("1"));

        board::BoardData data(m_server.url(QStringLiteral("postgres"), older), 10);
        try {
            data.snapshot(m_midnight);
            QFAIL("the board read a record without pack counts");
        } catch (const RuntimeError &error) {
            QVERIFY2(error.description().contains("zantrel-db init"), qPrintable(error.description()));
        }
    }

    void theServerAsksForTheTokenAndForbidsInlineScript()
    {
        board::Options o;
        o.url = url("board");
        o.port = 0;
        o.token = QStringLiteral("0123456789abcdef-token");
        board::BoardServer server(o);
        const quint16 port = server.start();
        QVERIFY(port != 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QNetworkAccessManager net;
        const QList<QPair<QByteArray, QByteArray>> bearer{{"Authorization", "Bearer " + o.token.toUtf8()}};

        for (const char *path : {"/", "/api/board", "/api/find?q=A1", "/board.js", "/nothing"}) {
            const Answer a = request(net, base + QLatin1String(path));
            QCOMPARE(a.status, 401);
            QVERIFY(!a.body.contains("line3"));
            QVERIFY(a.header("Content-Security-Policy").contains("script-src 'self'"));
        }
        QCOMPARE(request(net, base + "/api/board", {{"Authorization", "Bearer 0123456789abcdef-tokem"}}).status, 401);
        const QByteArray cookieName = "zantrel_board_" + QByteArray::number(port);
        QCOMPARE(request(net, base + "/api/board", {{"Cookie", cookieName + "=0123456789abcdef-toke"}}).status, 401);
        // Another board's cookie on the same host (another port) is not this board's.
        QCOMPARE(request(net, base + "/api/board", {{"Cookie", "zantrel_board_1=" + o.token.toUtf8()}}).status, 401);
        Answer a = request(net, base + "/?token=" + o.token);
        QCOMPARE(a.status, 303);
        const QByteArray cookie = a.header("Set-Cookie");
        QVERIFY2(cookie.startsWith(cookieName + '=') && cookie.contains("Path=/") && cookie.contains("HttpOnly")
                     && cookie.contains("SameSite=Strict"),
                 cookie.constData());
        a = request(net, base + "/api/board", {{"Cookie", "other=1; " + cookieName + "=" + o.token.toUtf8()}});
        QCOMPARE(a.status, 200);
        QVERIFY(object(a).value("canDecide").toBool());
        QVERIFY(!a.header("Content-Security-Policy").contains("unsafe-inline"));
        a = request(net, base + "/", bearer);
        QCOMPARE(a.status, 200);
        QVERIFY(a.body.contains("<script src=\"/board.js\""));
        QVERIFY(!a.body.contains("<script>"));
        QCOMPARE(request(net, base + "/board.css", bearer).status, 200);
        QCOMPARE(request(net, base + "/nothing", bearer).status, 404);
        a = request(net, base + "/api/find?q=" + QUrl::toPercentEncoding("Y001"), bearer);
        QCOMPARE(object(a).value("found").toArray().size(), 2);
        QCOMPARE(request(net, base + "/api/find?q=", bearer).status, 400);

        // A decision needs the board's own header (no other site's page can send it),
        // and a well-formed body.
        QCOMPARE(request(net, base + "/api/decide", bearer).status, 405);
        QCOMPARE(request(net, base + "/api/decide", bearer, "{}").status, 403);
        QList<QPair<QByteArray, QByteArray>> fromPage = bearer;
        fromPage.append(qMakePair(QByteArrayLiteral("X-Zantrel-Board"), QByteArrayLiteral("decide")));
        QCOMPARE(request(net, base + "/api/decide", fromPage, "not json").status, 400);
        QCOMPARE(request(net, base + "/api/decide", fromPage, "{\"decidedBy\": \"x\"}").status, 400);

        // Without a token: this machine only, by a loopback name, and no decisions.
        o.token.clear();
        board::BoardServer open(o);
        const QString openBase = QStringLiteral("http://127.0.0.1:%1").arg(open.start());
        QCOMPARE(request(net, openBase + "/api/board").status, 200);
        QCOMPARE(request(net, openBase + "/api/board", {{"Host", "board.example.com"}}).status, 403);
        QVERIFY(!object(request(net, openBase + "/api/board")).value("canDecide").toBool());
        a = request(net, openBase + "/api/decide", {{"X-Zantrel-Board", "decide"}}, "{}");
        QCOMPARE(a.status, 403);
        QVERIFY(object(a).value("error").toString().contains("--token-file"));

        // A record that cannot be reached is told, and the page goes on asking.
        o.url = QStringLiteral("host=/nonexistent port=1 dbname=zantrel connect_timeout=2");
        board::BoardServer lost(o);
        const QString lostBase = QStringLiteral("http://127.0.0.1:%1").arg(lost.start());
        a = request(net, lostBase + "/api/board");
        QCOMPARE(a.status, 200);
        // In plain Chinese, and nothing of the server's words or where it is.
        QCOMPARE(object(a).value("problem").toString(), QStringLiteral("无法连接中央记录"));
        QVERIFY(!object(a).value("fresh").toBool());
        a = request(net, lostBase + "/api/find?q=A1");
        QCOMPARE(a.status, 503);
        QCOMPARE(object(a).value("error").toString(), QStringLiteral("查找失败：无法连接中央记录"));
        QVERIFY(!a.body.contains("nonexistent") && !a.body.contains("/") && !a.body.contains("connect"));
    }

    // What a stranger on the line's network can do to the server, and what a hung
    // record can do to the page.
    void theServerHoldsOnTheOpenNetwork()
    {
        board::Options o;
        o.url = url("board");
        o.port = 0;
        o.token = QStringLiteral("0123456789abcdef-token");
        o.idleSeconds = 2;
        o.answerSeconds = 3;
        o.refresh = std::chrono::milliseconds(300);
        board::BoardServer server(o);
        const quint16 port = server.start();
        QVERIFY(port != 0);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const QByteArray bearer = "Authorization: Bearer " + o.token.toUtf8() + "\r\n";

        // A huge body without the token: 401 on the head alone, the body never awaited.
        RawAnswer r = raw(port, "POST /api/decide HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 209715200\r\n\r\n");
        QVERIFY2(r.bytes.startsWith("HTTP/1.1 401"), r.bytes.left(200).constData());
        QVERIFY(r.closed);
        // With the token, a body declared longer than 16 KiB: 413, also unread.
        r = raw(port, "POST /api/decide HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer
                          + "X-Zantrel-Board: decide\r\nContent-Length: 209715200\r\n\r\n");
        QVERIFY2(r.bytes.startsWith("HTTP/1.1 413"), r.bytes.left(200).constData());

        // HEAD is GET without the body; "Connection: close" and HTTP/1.0 get a close.
        const RawAnswer got = raw(port, "GET /board.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + bearer + "\r\n");
        QVERIFY2(got.bytes.startsWith("HTTP/1.1 200"), got.bytes.left(200).constData());
        QVERIFY(got.closed);
        QVERIFY(got.bytes.toLower().contains("connection: close"));
        const RawAnswer head = raw(port, "HEAD /board.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + bearer + "\r\n");
        QVERIFY2(head.bytes.startsWith("HTTP/1.1 200"), head.bytes.left(200).constData());
        QCOMPARE(head.header("content-length"), got.header("content-length"));
        QVERIFY(head.bytes.endsWith("\r\n\r\n"));
        QVERIFY(head.header("content-security-policy").contains("script-src 'self'"));
        const RawAnswer old = raw(port, "GET /board.css HTTP/1.0\r\nHost: 127.0.0.1\r\n" + bearer + "\r\n");
        QVERIFY2(old.bytes.startsWith("HTTP/1.") && old.bytes.contains(" 200 "), old.bytes.left(200).constData());
        QVERIFY(old.closed);

        // A hundred connections that never say a word: others are still answered, and
        // the silent ones are closed once idle.
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 100; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        QTRY_VERIFY(std::all_of(silent.begin(), silent.end(), [](const auto &c) { return c->state() == QAbstractSocket::ConnectedState; }));
        QNetworkAccessManager net;
        const QList<QPair<QByteArray, QByteArray>> token{{"Authorization", "Bearer " + o.token.toUtf8()}};
        QCOMPARE(request(net, base + "/board.css", token).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(silent.begin(), silent.end(),
                                             [](const auto &c) { return c->state() == QAbstractSocket::UnconnectedState; }),
                                 20000);

        // The record hangs (its server stopped, as a dead host behaves): the page and
        // its files are answered while a lookup still waits on it, the data is shown
        // as old with the plain reason, and all is fresh again once it answers.
        QTRY_VERIFY(object(request(net, base + "/api/board", token)).value("fresh").toBool());
        struct Resume
        {
            PgServer &s;
            ~Resume() { s.resume(); }
        } resume{m_server};
        QVERIFY(m_server.pause());
        QNetworkRequest lookup{QUrl(base + "/api/find?q=Y001")};
        lookup.setRawHeader("Authorization", "Bearer " + o.token.toUtf8());
        QNetworkReply *waiting = net.get(lookup);
        for (const char *file : {"/", "/board.css", "/board.js", "/api/board"})
            QCOMPARE(request(net, base + QLatin1String(file), token).status, 200);
        QVERIFY(!waiting->isFinished());
        QJsonObject page;
        QTRY_VERIFY_WITH_TIMEOUT((page = object(request(net, base + "/api/board", token)), !page.value("fresh").toBool()), 20000);
        QCOMPARE(page.value("problem").toString(), QStringLiteral("中央记录无响应"));
        QVERIFY(!page.value("asOf").toString().isEmpty());
        QVERIFY(!page.value("stations").toArray().isEmpty()); // the last data, kept
        QTRY_VERIFY_WITH_TIMEOUT(waiting->isFinished(), 20000);
        QCOMPARE(waiting->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
        QCOMPARE(QJsonDocument::fromJson(waiting->readAll()).object().value("error").toString(), QStringLiteral("查找失败：中央记录无响应"));
        QVERIFY(m_server.resume());
        QTRY_VERIFY_WITH_TIMEOUT(object(request(net, base + "/api/board", token)).value("fresh").toBool(), 20000);
        QCOMPARE(object(request(net, base + "/api/find?q=Y001", token)).value("found").toArray().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestBoard)
#include "tst_board.moc"

// The line's board at the size of a busy day: 20 stations and 1.3 million packs
// recorded today (43,340 boxes of 30 packs), a day before it as big, 200 open
// conflicts and 1,000 settled ones, on the bench's own server. Then the board's
// own server is asked, over HTTP as the page asks it, for the page's data and for
// lookups of packs and boxes; each figure is from sending the request to the last
// byte of the answer. Prints the medians and the 95th percentiles beside the targets,
// and the plans of the board's statements (auto_explain, from the server's log).
#include "Quantile.h"
#include "BenchDatabase.h"

#include "board/BoardData.h"
#include "board/BoardServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kStations = 20;
constexpr int kBoxesPerStation = 2167; // × 20 × 30 = 1,300,200 packs
constexpr int kPacksPerBox = 30;
constexpr int kRounds = 40;

// Milliseconds from the request to the whole answer; the answer's size in *bytes.
double timed(QNetworkAccessManager &net, const QString &url, qsizetype *bytes = nullptr)
{
    QNetworkRequest r{QUrl(url)};
    r.setRawHeader("Authorization", "Bearer bench-token-0123456789");
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = net.get(r);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    const QByteArray body = reply->readAll();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(url), body.constData());
        std::exit(1);
    }
    if (bytes)
        *bytes = body.size();
    reply->deleteLater();
    return ms;
}

void report(const char *what, std::vector<double> figures, double target)
{
    std::sort(figures.begin(), figures.end());
    std::printf("%-34s median %7.1f ms   p95 %7.1f ms   (target < %.0f ms, %zu requests)\n", what,
                quantile(figures, 0.5), quantile(figures, 0.95), target, figures.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PgServer server(true);
    const QString name = benchDatabase(server, QStringLiteral("boardbench"));
    auto admin = database::connect(server.url(QStringLiteral("postgres"), name));
    plantdb::addBoardLogin(*admin);
    const qint64 midnight = QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QElapsedTimer loading;
    loading.start();
    // Made by the server itself: the figures are about reading. Today's boxes are
    // spread from midnight to now, yesterday's over its whole day. A box: its outer
    // label, three middle boxes of ten packs each.
    admin->runScript(QStringLiteral(
        "INSERT INTO zantrel.boxes (box_id, station, outer_label, workbook, first_row, row_count, written_at, pack_count)"
        " SELECT md5(d || '-' || s || '-' || n)::uuid, 'line3-' || lpad(s::text, 2, '0'), 'W' || d || lpad((s * 10000 + n)::text, 7, '0'),"
        "        to_char(to_timestamp(%1) - d * interval '1 day', 'YYYYMMDD') || '.xls', 2 + 34 * n, 34,"
        "        to_timestamp(%1) - d * interval '1 day' + (CASE WHEN d = 0 THEN %2 ELSE 86399 END) * interval '1 second' * n / %3, %4"
        " FROM generate_series(0, 1) d, generate_series(1, %5) s, generate_series(0, %3 - 1) n;"
        "INSERT INTO zantrel.box_rows (box_id, row_index, kind, text, middle_label)"
        " SELECT b.box_id, i, CASE WHEN i = 0 THEN 0 WHEN (i - 1) % 11 = 0 THEN 1 ELSE 2 END,"
        "        CASE WHEN i = 0 THEN b.outer_label WHEN (i - 1) % 11 = 0 THEN 'Z' || b.outer_label || '-' || (i - 1) / 11"
        "             ELSE 'P' || b.outer_label || lpad(i::text, 2, '0') END,"
        "        CASE WHEN i > 0 AND (i - 1) % 11 <> 0 THEN 'Z' || b.outer_label || '-' || (i - 1) / 11 END"
        " FROM zantrel.boxes b, generate_series(0, 33) i;"
        "INSERT INTO zantrel.station_state SELECT DISTINCT station, now(), 0, '' FROM zantrel.boxes;")
                         .arg(midnight).arg(std::max<qint64>(1, now - midnight)).arg(kBoxesPerStation).arg(kPacksPerBox).arg(kStations));
    // Conflicts between neighbouring stations' boxes: the first 1,000 settled.
    admin->runScript(QStringLiteral(
        "INSERT INTO zantrel.pack_conflicts (barcode, box_id, earlier_box)"
        " SELECT 'P' || a.outer_label || '02', b.box_id, a.box_id FROM zantrel.boxes a"
        " JOIN zantrel.boxes b ON b.station = 'line3-02' AND b.outer_label = 'W0' || lpad((20000 + (a.first_row - 2) / 34)::text, 7, '0')"
        " WHERE a.station = 'line3-01' AND a.outer_label LIKE 'W0%' AND (a.first_row - 2) / 34 < 1200;"
        "INSERT INTO zantrel.conflict_decisions (box_id, barcode, earlier_box, keep_in, decided_by, reason)"
        " SELECT box_id, barcode, earlier_box, earlier_box, '王主管', '先装入的箱已发货' FROM zantrel.pack_conflicts"
        " ORDER BY barcode LIMIT 1000;"));
    for (const char *table : {"boxes", "box_rows", "station_state", "pack_conflicts", "conflict_decisions"})
        admin->runScript(QStringLiteral("VACUUM ANALYZE zantrel.%1").arg(QLatin1String(table)));
    std::printf("recorded today: %s packs in %s boxes of %s stations; with yesterday %s packs; "
                "%s open and %s settled conflicts (loaded in %.0f s)\n",
                qPrintable(plantdb::one(*admin, QStringLiteral("SELECT sum(pack_count) FROM zantrel.boxes WHERE written_at >= to_timestamp(%1)").arg(midnight))),
                qPrintable(plantdb::one(*admin, QStringLiteral("SELECT count(*) FROM zantrel.boxes WHERE written_at >= to_timestamp(%1)").arg(midnight))),
                qPrintable(plantdb::one(*admin, "SELECT count(*) FROM zantrel.station_state")),
                qPrintable(plantdb::one(*admin, "SELECT count(*) FROM zantrel.box_rows WHERE kind = 2")),
                qPrintable(plantdb::one(*admin, "SELECT count(*) FROM zantrel.conflicts WHERE NOT settled")),
                qPrintable(plantdb::one(*admin, "SELECT count(*) FROM zantrel.conflict_decisions")), loading.elapsed() / 1000.0);

    // The plans of every statement the board runs, in the server's log.
    admin->runScript(QStringLiteral("ALTER ROLE board SET session_preload_libraries = 'auto_explain';"
                                    "ALTER ROLE board SET auto_explain.log_min_duration = 0;"
                                    "ALTER ROLE board SET auto_explain.log_analyze = on;"
                                    "ALTER ROLE board SET auto_explain.log_buffers = on;"));
    board::Options options;
    options.url = server.url(QStringLiteral("board"), name);
    options.port = 0;
    options.token = QStringLiteral("bench-token-0123456789");
    board::BoardServer boardServer(options);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(boardServer.start());
    QNetworkAccessManager net;

    qsizetype bytes = 0;
    const double first = timed(net, base + "/api/board", &bytes);
    timed(net, base + "/api/find?q=PW00100010" + QStringLiteral("05"));
    const QByteArray log = server.readLog();
    std::printf("\nplans of the page's data and of one lookup, first requests:\n");
    for (const QByteArray &line : log.split('\n'))
        if (!line.contains("NOTICE") && !line.contains("LOG:  database system") && !line.contains("checkpoint"))
            std::printf("  %s\n", line.constData());
    admin->runScript(QStringLiteral("ALTER ROLE board RESET ALL"));
    board::BoardServer quietServer(options);
    const QString quietBase = QStringLiteral("http://127.0.0.1:%1").arg(quietServer.start());
    timed(net, quietBase + "/api/board");

    std::vector<double> page, pack, box, missing;
    QRandomGenerator random(20261208);
    for (int round = 0; round < kRounds; ++round) {
        page.push_back(timed(net, quietBase + "/api/board"));
        const int s = 1 + int(random.bounded(kStations));
        const int n = int(random.bounded(kBoxesPerStation));
        const QString label = QStringLiteral("W0%1").arg(s * 10000 + n, 7, 10, QLatin1Char('0'));
        pack.push_back(timed(net, quietBase + "/api/find?q=P" + label + QStringLiteral("%1").arg(2 + int(random.bounded(10)), 2, 10, QLatin1Char('0'))));
        box.push_back(timed(net, quietBase + "/api/find?q=" + label));
        missing.push_back(timed(net, quietBase + "/api/find?q=NOSUCH" + QString::number(round)));
    }
    std::printf("\npage's data, first request (plans logged): %.1f ms, %lld bytes\n", first, qlonglong(bytes));
    report("page's data (/api/board)", page, 300);
    report("lookup of a pack", pack, 50);
    report("lookup of a box (30 packs)", box, 50);
    report("lookup of a barcode not recorded", missing, 50);
    return 0;
}

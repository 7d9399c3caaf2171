#include "Impostors.h"

#include "core/RuntimeError.h"
#include "platform/ProgramEnvironment.h"
#include "platform/RegularFile.h"
#include "settings/ConfigFile.h"
#include "plant/PlantSettings.h"
#include "settings/StationSettings.h"
#include "settings/modINI.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kMark("\xEF\xBB\xBF");

} // namespace

class TestStationSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    void writeConfig(const QByteArray &bytes)
    {
        QFile f(m_dir.path() + "/config.ini");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray config() const
    {
        QFile f(m_dir.path() + "/config.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() { program::setFolder(m_dir.path()); }

    void aConfigThatIsNoFileIsToldAndKept_data() { impostor::addRows(); }
    void aConfigThatIsNoFileIsToldAndKept()
    {
        QFETCH(int, kind);
        QFETCH(QString, told);
        QTemporaryDir dir;
        program::setFolder(dir.path());
        const QString path = dir.path() + "/config.ini";
        QVERIFY(impostor::make(kind, path, regularfile::kConfigLimit));
        // Told once, naming the file, and every key reads as missing.
        const settings::ScanSettings scan = settings::readScanSettings();
        QVERIFY(!scan.problems.isEmpty());
        QVERIFY2(scan.problems[0].contains("config.ini") && scan.problems[0].contains(told), qPrintable(scan.problems[0]));
        QVERIFY(!scan.scanningPossible());
        const settings::DigitSettings digits = settings::readDigitSettings();
        QVERIFY(digits.problems[0].contains(told));
        // Start's save of the digit counts does not replace what it could not read.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, modINI::WriteIniValue("length", "wlen", config::path(), "6", ""));
        QVERIFY(impostor::unchanged(kind, path, regularfile::kConfigLimit));
        program::setFolder(m_dir.path());
    }

    void rangesAreNamed()
    {
        writeConfig("[length]\r\nnlen=40000;\r\nzlen=x;\r\nwlen=70000;\r\n[com]\r\nComPort1=0;\r\n[waittime]\r\nstime=abc;\r\n");
        const QString problems = settings::readScanSettings().problems.join('\n');
        QVERIFY2(problems.contains(QStringLiteral("nlen = \"40000\"：条码长度必须在 3 到 32767 之间")), qPrintable(problems));
        QVERIFY(problems.contains(QStringLiteral("ComPort1 = \"0\"：串口号必须在 1 到 32767 之间")));
        QVERIFY(problems.contains(QStringLiteral("stime = \"abc\"：等待时间（毫秒）必须是 0 到 10000 之间的整数")));
        const QString digits = settings::readDigitSettings().problems.join('\n');
        QVERIFY(digits.contains(QStringLiteral("中箱序号长度必须是 -32768 到 32767 之间的整数")));
        QVERIFY(digits.contains(QStringLiteral("外箱序号长度必须在 -32768 到 32767 之间")));
        QVERIFY(!problems.contains(QStringLiteral("必须是整数")));

        // The scanner's encoding: the names a person writes, and one the station cannot read.
        for (const auto &[written, used] : {std::pair<QByteArray, QByteArray>{"UTF8", "UTF-8"}, {"utf-8", "UTF-8"},
                                            {"Latin1", "ISO-8859-1"}, {" gb18030 ", "GB18030"}}) {
            writeConfig("[com]\r\nencoding=" + written + ";\r\n");
            QCOMPARE(settings::readScanSettings().encoding, used);
        }
        writeConfig("[com]\r\nencoding=ebcdic;\r\n");
        const settings::ScanSettings unknown = settings::readScanSettings();
        QCOMPARE(unknown.encoding, QByteArray("GB18030"));
        QVERIFY(unknown.problems.join('\n').contains(QStringLiteral("[com] encoding = \"ebcdic\"：扫描枪的编码只能是")));
    }

    void byteOrderMarkIsSkippedOnReadAndKeptOnWrite()
    {
        writeConfig(kMark + "[length]\r\nnlen=8;\r\nzlen=4;\r\nwlen=5;\r\n[com]\r\nComPort1=2;\r\n[cf]\r\ncf=0;\r\n"
                            "[waittime]\r\nstime=60;\r\n");
        const settings::ScanSettings scan = settings::readScanSettings();
        QVERIFY(scan.problems.isEmpty());
        QCOMPARE(scan.innerLen, std::optional<int16_t>(8));
        QCOMPARE(scan.port, std::optional<int32_t>(2));
        QCOMPARE(scan.encoding, QByteArray("GB18030")); // the scanner's code page when none is named
        const settings::DigitSettings digits = settings::readDigitSettings();
        QCOMPARE(digits.outerDigits, int16_t(5));
        QCOMPARE(digits.middleDigits, int16_t(4));

        modINI::WriteIniValue("length", "wlen", config::path(), "6", "");
        const QByteArray after = config();
        QVERIFY(after.startsWith(kMark + "[length]\r\nnlen=8;\r\nzlen=4;\r\nwlen=6;\r\n"));
        QCOMPARE(after.count("[length]"), 1);
    }

    void valuesThatWouldStallTheStationAreTold_data()
    {
        QTest::addColumn<QByteArray>("nlen");
        QTest::addColumn<QByteArray>("stime");
        QTest::addColumn<QString>("told");
        QTest::newRow("no room for a barcode") << QByteArray("2") << QByteArray("60") << "[length] nlen = \"2\"";
        QTest::newRow("only the terminator") << QByteArray("1") << QByteArray("60") << "[length] nlen = \"1\"";
        QTest::newRow("ten minutes a scan") << QByteArray("8") << QByteArray("600000") << "[waittime] stime = \"600000\"";
        QTest::newRow("negative wait") << QByteArray("8") << QByteArray("-1") << "[waittime] stime = \"-1\"";
        QTest::newRow("not a number") << QByteArray("eight") << QByteArray("60") << "[length] nlen = \"eight\"";
    }

    void valuesThatWouldStallTheStationAreTold()
    {
        QFETCH(QByteArray, nlen);
        QFETCH(QByteArray, stime);
        QFETCH(QString, told);
        writeConfig("[length]\nnlen=" + nlen + ";\n[com]\nComPort1=1;\n[waittime]\nstime=" + stime + ";\n");
        const settings::ScanSettings scan = settings::readScanSettings();
        QCOMPARE(scan.problems.size(), 1);
        QVERIFY2(scan.problems[0].startsWith(told), qPrintable(scan.problems[0]));
        QVERIFY(!scan.scanningPossible());
    }

    void thePlantRecordNeedsAUrlWithoutAPassword()
    {
        writeConfig("[length]\nnlen=8;\n");
        settings::PlantSettings plant = plant::readSettings(m_dir.path());
        QVERIFY(!plant.configured() && plant.problems.isEmpty());
        QVERIFY(plant.station.endsWith(QLatin1Char('-') + QFileInfo(m_dir.path()).fileName()));

        writeConfig("[db]\nurl=postgresql://line3@db.plant/zantrel?sslmode=verify-full;\nstation=line 3 a;\n");
        plant = plant::readSettings(m_dir.path());
        QCOMPARE(plant.url, QStringLiteral("postgresql://line3@db.plant/zantrel?sslmode=verify-full"));
        QCOMPARE(plant.station, QStringLiteral("line 3 a"));
        QVERIFY(plant.problems.isEmpty());

        // A name the record could not keep is refused at start; one beyond the Basic Multilingual Plane is kept whole.
        writeConfig("[db]\nurl=service=zantrel;\nstation=" + QString(201, QChar(0x7AD9)).toUtf8() + ";\n");
        plant = plant::readSettings(m_dir.path());
        QVERIFY(!plant.configured());
        QVERIFY2(plant.problems.value(0).contains(QStringLiteral("站名最长 200 个字符，现为 201 个")), qPrintable(plant.problems.value(0)));
        const QString longest = QString(199, QLatin1Char('a')) + QStringLiteral("\U00020000");
        writeConfig("[db]\nurl=service=zantrel;\nstation=" + longest.toUtf8() + ";\n");
        plant = plant::readSettings(m_dir.path());
        QVERIFY2(plant.configured(), qPrintable(plant.problems.join('\n')));
        QCOMPARE(plant.station, longest);

        // A password is refused without being repeated, and no record is used.
        for (const QByteArray &url : {QByteArray("postgresql://line3:s3cret@db.plant/zantrel"),
                                     QByteArray("host=db.plant password=s3cret dbname=zantrel")}) {
            writeConfig("[db]\nurl=" + url + ";\n");
            plant = plant::readSettings(m_dir.path());
            QVERIFY(!plant.configured());
            QCOMPARE(plant.problems.size(), 1);
            QVERIFY2(plant.problems[0].contains(QStringLiteral("~/.pgpass")) && !plant.problems[0].contains(QStringLiteral("s3cret")),
                     qPrintable(plant.problems[0]));
        }
        // The plant-wide check: refused repeats go to the record as conflicts too.
        writeConfig("[cf]\ncf=0;\nscope=Plant;\nbudget=80;\n[db]\nurl=service=zantrel;\n");
        plant = plant::readSettings(m_dir.path());
        QVERIFY(plant.configured() && plant.tellsConflicts);
        settings::ScanSettings scan = settings::readScanSettings();
        QVERIFY(scan.wholePlant && scan.dayWide);
        QCOMPARE(scan.budgetMs, 80);
        writeConfig("[cf]\ncf=1;\nscope=plant;\nbudget=twenty;\n[db]\nurl=service=zantrel;\n");
        QVERIFY(!plant::readSettings(m_dir.path()).tellsConflicts);
        // A station that refuses repeats records the conflicts it finds, whatever it checks itself.
        writeConfig("[cf]\ncf=0;\nscope=box;\n[db]\nurl=service=zantrel;\n");
        QVERIFY(plant::readSettings(m_dir.path()).tellsConflicts);
        writeConfig("[cf]\ncf=1;\nscope=plant;\nbudget=twenty;\n[db]\nurl=service=zantrel;\n");
        scan = settings::readScanSettings();
        QCOMPARE(scan.budgetMs, 150);
        QVERIFY2(scan.problems.filter(QStringLiteral("[cf] budget = \"twenty\"")).size() == 1, qPrintable(scan.problems.join('|')));

        writeConfig("[db]\nurl=host='db.plant;\n");
        plant = plant::readSettings(m_dir.path());
        QVERIFY(!plant.configured());
        QVERIFY2(plant.problems.size() == 1 && plant.problems[0].startsWith(QStringLiteral("[db] url = ")), qPrintable(plant.problems.join('|')));
    }

    // GS1 scans only when asked for; a shelf life that is no number of days is told and
    // read as none, never as a guess.
    void gs1ScansAndShelfLife()
    {
        writeConfig("[length]\nnlen=8;\n");
        settings::ScanSettings scan = settings::readScanSettings();
        QVERIFY(!scan.gs1.scans);
        QCOMPARE(scan.gs1.shelfDays, 0);
        writeConfig("[gs1]\nscans=1;\nshelf_days=30;\n");
        scan = settings::readScanSettings();
        QVERIFY(scan.gs1.scans);
        QCOMPARE(scan.gs1.shelfDays, 30);
        writeConfig("[gs1]\nscans=yes;\nshelf_days=-1;\n");
        scan = settings::readScanSettings();
        QVERIFY(!scan.gs1.scans);
        QCOMPARE(scan.gs1.shelfDays, 0);
        QVERIFY2(scan.problems.filter(QStringLiteral("[gs1] scans = \"yes\"")).size() == 1, qPrintable(scan.problems.join('|')));
        QVERIFY2(scan.problems.filter(QStringLiteral("[gs1] shelf_days = \"-1\"")).size() == 1, qPrintable(scan.problems.join('|')));
        writeConfig("[gs1]\nscans=1;\nshelf_days=36501;\n");
        QCOMPARE(settings::readScanSettings().gs1.shelfDays, 0);
    }

    void limitsAndRoundingAreKept()
    {
        // A fraction rounds half to even before the range is judged: 2.5 is 2 (refused), 3.5 is 4.
        writeConfig("[length]\nnlen=3.5;\n[com]\nComPort1=1;\n[waittime]\nstime=10000;\n");
        settings::ScanSettings scan = settings::readScanSettings();
        QVERIFY(scan.problems.isEmpty());
        QCOMPARE(scan.innerLen, std::optional<int16_t>(4));
        QVERIFY(scan.scanningPossible());
        writeConfig("[length]\nnlen=2.5;\n[com]\nComPort1=1;\n[waittime]\nstime=0;\n");
        scan = settings::readScanSettings();
        QCOMPARE(scan.problems.size(), 1);
        QVERIFY(scan.stimeUsable);
    }

    void missingDigitCountsShowTheWidthTheLabelsUse()
    {
        QFile::remove(m_dir.path() + "/config.ini");
        const settings::DigitSettings digits = settings::readDigitSettings();
        QCOMPARE(digits.outerShown, QStringLiteral("3"));
        QCOMPARE(digits.middleShown, QStringLiteral("3"));
        QCOMPARE(digits.problems.size(), 2);
    }
};

QTEST_MAIN(TestStationSettings)
#include "tst_station_settings.moc"

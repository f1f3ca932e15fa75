// The CMYK conversion alone, on one thread: the rows a 12 MP print JPEG
// decodes to at half size (2000 x 1500, separated from a photo-like picture
// through Ghostscript's default CMYK profile), through the profile with the
// code this processor is given, through it without vector code, and by the
// plain formula used without a profile. And sampling a profile not seen
// before, by one thread or by several that need it at once.
#include "batch/codec/cmyk_to_srgb.h"
#include "batch/process_setup.h"
#include "cmyk_batch.h"
#include "photo_batch.h"

#include <QFile>
#include <QtTest>
#include <future>
#include <vector>

class CmykBench : public QObject {
    Q_OBJECT

    QByteArray profile_;
    std::vector<uchar> stored_;
    static constexpr int width = 2000, height = 1500;

private slots:
    void initTestCase()
    {
        ImgsPress::set_up_process();
        QFile file(QStringLiteral(CMYK_PROFILE));
        QVERIFY2(file.open(QIODevice::ReadOnly), CMYK_PROFILE);
        profile_ = file.readAll();
        stored_ = separated_inks(photo_like(width, height, 1, false), profile_);
        QVERIFY(!stored_.empty());
        for (uchar &sample : stored_)
            sample = uchar(255 - sample);  // stored inverted, as Adobe CMYK is
    }

    void convert_data()
    {
        QTest::addColumn<bool>("profiled");
        QTest::addColumn<bool>("portable");
        QTest::newRow("through the profile") << true << false;
        QTest::newRow("through the profile, portable") << true << true;
        QTest::newRow("plain formula") << false << false;
    }

    void convert()
    {
        QFETCH(bool, profiled);
        QFETCH(bool, portable);
        const ImgsPress::CmykToSrgb colours(profiled ? profile_ : QByteArray(), true);
        QCOMPARE(colours.through_profile(), profiled);
        std::vector<uchar> rgb(size_t(width) * 3);
        QBENCHMARK {
            for (int y = 0; y < height; ++y) {
                const uchar *row = &stored_[size_t(y) * width * 4];
                if (portable)
                    colours.convert_portable(row, rgb.data(), width);
                else
                    colours.convert(row, rgb.data(), width);
            }
        }
    }

    void sample_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("1 thread") << 1;
        QTest::newRow("8 threads") << 8;
    }

    void sample()
    {
        QFETCH(int, threads);
        static quint32 fresh = 0;
        QBENCHMARK {
            // A reserved header byte changed: a profile not sampled yet.
            QByteArray icc = profile_;
            ++fresh;
            icc.replace(100, int(sizeof fresh), reinterpret_cast<const char *>(&fresh), int(sizeof fresh));
            std::vector<std::future<bool>> done;
            for (int i = 0; i < threads; ++i)
                done.push_back(std::async(
                    std::launch::async, [&] { return ImgsPress::CmykToSrgb(icc, true).through_profile(); }));
            for (std::future<bool> &through_profile : done)
                QVERIFY(through_profile.get());
        }
    }
};

QTEST_GUILESS_MAIN(CmykBench)
#include "bench_cmyk.moc"

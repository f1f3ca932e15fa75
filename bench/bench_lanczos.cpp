// The resampler alone: 4000 -> 780 and 780 -> 1000 wide, RGB and RGBA.
#include "batch/resample/lanczos.h"
#include "photo_batch.h"

#include <QtTest>

class LanczosBench : public QObject {
    Q_OBJECT

private slots:
    void resize_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("4000x3000 -> 780 rgb") << QSize(4000, 3000) << QSize(780, 585) << false;
        QTest::newRow("4000x3000 -> 780 rgba") << QSize(4000, 3000) << QSize(780, 585) << true;
        QTest::newRow("780x520 -> 1000 rgb") << QSize(780, 520) << QSize(1000, 666) << false;
        QTest::newRow("780x520 -> 1000 rgba") << QSize(780, 520) << QSize(1000, 666) << true;
    }

    void resize()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, alpha);
        const QImage source =
            ImgsPress::to_resampler_format(photo_like(from.width(), from.height(), 1, alpha));
        QImage result;
        QBENCHMARK {
            result = ImgsPress::lanczos_resize(source, to.width(), to.height());
        }
        QCOMPARE(result.size(), to);
    }
};

QTEST_GUILESS_MAIN(LanczosBench)
#include "bench_lanczos.moc"

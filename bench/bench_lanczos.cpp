// The resampler alone, one picture at a time on one thread, as the batch
// runs it: shrinking a camera picture and a screen-sized one, enlarging a
// small one; RGB and RGBA.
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
        QTest::newRow("1200x900 -> 780 rgb") << QSize(1200, 900) << QSize(780, 585) << false;
        QTest::newRow("1200x900 -> 780 rgba") << QSize(1200, 900) << QSize(780, 585) << true;
        QTest::newRow("500x375 -> 780 rgb") << QSize(500, 375) << QSize(780, 585) << false;
        QTest::newRow("500x375 -> 780 rgba") << QSize(500, 375) << QSize(780, 585) << true;
    }

    // Rows handed over one by one, as the decoders do.
    void resize()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, alpha);
        const QImage source =
            ImgsPress::to_resampler_format(photo_like(from.width(), from.height(), 1, alpha));
        QImage result;
        QBENCHMARK {
            int row = 0;
            const ImgsPress::RowStream stream {source.size(), source.format(), source.colorSpace(), [&] {
                                                   return source.constScanLine(row++);
                                               }};
            result = ImgsPress::lanczos_resize_stream(stream, to.width(), to.height());
        }
        QCOMPARE(result.size(), to);
    }
};

QTEST_GUILESS_MAIN(LanczosBench)
#include "bench_lanczos.moc"

// The resampler alone, one picture at a time on one thread, as the batch
// runs it: shrinking a camera picture and a screen-sized one, enlarging a
// small one; RGB and RGBA; with the inner loops this processor is given and
// with the SSE2 baseline every x86-64 runs.
#include "batch/process_setup.h"
#include "batch/resample/lanczos.h"
#include "batch/resample/row_resampler.h"
#include "photo_batch.h"

#include <QtTest>

class LanczosBench : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ImgsPress::set_up_process(); }

    void resize_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("baseline");
        const QSize sizes[] = {{4000, 3000}, {1200, 900}, {500, 375}};
        for (const bool baseline : {false, true})
            for (const QSize from : sizes)
                for (const bool alpha : {false, true})
                    QTest::newRow(qPrintable(QString("%1x%2 -> 780 %3%4")
                                                 .arg(from.width())
                                                 .arg(from.height())
                                                 .arg(alpha ? "rgba" : "rgb")
                                                 .arg(baseline ? ", sse2" : "")))
                        << from << QSize(780, from.height() * 780 / from.width()) << alpha << baseline;
    }

    // Rows handed over one by one, as the decoders do.
    void resize()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, alpha);
        QFETCH(bool, baseline);
        const ImgsPress::ResamplePasses &passes =
            baseline ? ImgsPress::baseline_passes() : ImgsPress::resample_passes();
        const QImage source =
            ImgsPress::to_resampler_format(photo_like(from.width(), from.height(), 1, alpha));
        QImage result;
        QBENCHMARK {
            int row = 0;
            const ImgsPress::RowStream stream {source.size(), source.format(), source.colorSpace(), [&] {
                                                   return source.constScanLine(row++);
                                               }};
            result = ImgsPress::resample_stream(stream, to.width(), to.height(), passes);
        }
        QCOMPARE(result.size(), to);
    }
};

QTEST_GUILESS_MAIN(LanczosBench)
#include "bench_lanczos.moc"

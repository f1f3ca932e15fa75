#pragma once

#include "batch/codec/picture_decoder.h"

#include <QImageReader>

class QIODevice;

namespace ImgsPress {

// The formats without a reader of our own, BMP and ICO, through Qt's
// readers chosen by content alone, on every platform and whatever plugins
// a machine has. Decoded whole, also when resampled.
class QtReader : public PictureDecoder {
public:
    // Reads the header from device, which must stay open while this lives.
    // Throws BatchError when it is no such picture or a limit refuses it.
    QtReader(const QString &path, QIODevice *device);

    HeaderFacts facts() const override;
    QImage decode() override;
    RowStream rows_for(const QSize &stored_target) override;

private:
    QString path_;
    QImageReader reader_;
    QSize size_;
};

}  // namespace ImgsPress

#include "ui/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon ProgramIcon() {
  // The resource lives in a static library: nothing else would pull its initialiser in.
  Q_INIT_RESOURCE(korvent_icon);
  // Rendered here rather than left to an icon engine plugin, which a deployment may lack.
  QSvgRenderer drawing(QStringLiteral(":/korvent/korvent.svg"));
  if (!drawing.isValid()) {
    return QIcon();
  }
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawing.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

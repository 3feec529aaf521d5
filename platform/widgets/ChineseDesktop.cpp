#include "platform/widgets/ChineseDesktop.h"

#include <QCoreApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <QtGlobal>

namespace vqtm::widgets {
namespace {

// "宋体" is the Windows name of SimSun; the Noto Song face stands in where
// SimSun is not installed, with the narrow digits the designed widths assume.
void MapChineseFontNames() {
  QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
}

bool LoadQtChineseTexts(QCoreApplication& app) {
  // Owned by the application, so it lives as long as anything it translates.
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
    delete translator;
    qWarning("qtbase_zh_CN.qm is not in %s: Qt's own texts stay English", qPrintable(folder));
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace

bool UseChineseDesktop(QCoreApplication& app) {
  MapChineseFontNames();
  // Dates, times and sizes that Qt formats for the windows (in a grid, in
  // the file picker) take that desktop's forms. What the programs answer and
  // write (replies, the log, files, databases, cards) has formats of its own
  // and takes none of them from Qt's locale.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  return LoadQtChineseTexts(app);
}

}  // namespace vqtm::widgets

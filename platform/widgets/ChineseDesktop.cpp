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

// Qt's own texts from its Simplified Chinese translation. Qt 6 asks for the
// kinds of entry it names itself in a file list (a folder, a drive, a
// shortcut, an unknown entry) under the icon provider's name; the
// translation still has them, translated, under the file picker's, where
// Qt 5 asked for them. Without the second look a folder's type reads
// "Folder" among Chinese file types.
class TQtChineseTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    QString text = QTranslator::translate(context, source, disambiguation, n);
    if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0) {
      text = QTranslator::translate("QFileDialog", source, disambiguation, n);
    }
    return text;
  }
};

bool LoadQtChineseTexts(QCoreApplication& app) {
  // Owned by the application, so it lives as long as anything it translates.
  auto* translator = new TQtChineseTexts(&app);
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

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

// Qt 6 asks for the kinds of entry it names itself in a file list (a
// folder, a drive, a shortcut, an unknown entry) under the icon provider's
// name; its Chinese translation still has them, translated, under the file
// picker's, where Qt 5 asked for them. Without this a folder's type reads
// "Folder" among Chinese file types.
class TFileKindTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // The file picker reads a folder's entries, and names their kinds, in a
  // thread of its own: out of the application's list before `qtTexts_` goes.
  // Once the application is going (it deletes its children last) it
  // translates nothing more.
  ~TFileKindTexts() override {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::removeTranslator(this);
  }

  bool Load(const QString& file, const QString& folder) { return qtTexts_.load(file, folder); }

  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    return qtTexts_.translate("QFileDialog", source, disambiguation, n);
  }
  bool isEmpty() const override { return qtTexts_.isEmpty(); }

 private:
  QTranslator qtTexts_;
};

bool LoadQtChineseTexts(QCoreApplication& app) {
  const QString file = QStringLiteral("qtbase_zh_CN");
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Owned by the application, so they live as long as anything they translate.
  auto* translator = new QTranslator(&app);
  auto* fileKinds = new TFileKindTexts(&app);
  if (!translator->load(file, folder) || !fileKinds->Load(file, folder)) {
    delete fileKinds;
    delete translator;
    qWarning("qtbase_zh_CN.qm is not in %s: Qt's own texts stay English", qPrintable(folder));
    return false;
  }
  QCoreApplication::installTranslator(translator);
  QCoreApplication::installTranslator(fileKinds);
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

#include "tools/cardprobe/tmnewdll.h"

#include <QApplication>
#include <QLocale>

#include "platform/text/DateTime.h"
#include "tools/cardprobe/CardProbeText.h"
#include "tools/cardprobe/MessageBoxes.h"
#include "ui_tmnewdll.h"

namespace vqtm::cardprobe {
namespace {

// The room the listing asks for; it goes to the database as a bound value.
constexpr const char* kProbeRoomNo = "1101";

std::vector<TFieldDef> GuestTableFieldDefs() {
  return {
      {"F_blineno", TFieldType::Integer, 0, true},
      {"F_modulename", TFieldType::String, 20, true},
      {"F_moduleid", TFieldType::String, 6, false},
      {"F_bopername", TFieldType::String, 10, true},
      {"F_bopertime", TFieldType::DateTime, 0, true},
  };
}

}  // namespace

TFormmain::TFormmain(QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TFormmain>()),
      query1_(new TQuery(kLockDatabaseAlias, this)),
      table1_(new TTable(kLockDatabaseAlias, "tb_guest", GuestTableFieldDefs(), this)),
      dataSource1_(new TDataSource(query1_, this)),
      timer1_(new QTimer(this)) {
  ui_->setupUi(this);
  query1_->setObjectName("Query1");
  table1_->setObjectName("table1");
  dataSource1_->setObjectName("DataSource1");
  timer1_->setObjectName("Timer1");
  query1_->SetSql("select * from tb_guest");
  // Check1 and Check2 are radio items whose check mark nothing ever sets, so
  // they stay plain items.
  // Timer1 keeps its default one-second interval; with nothing to run on each
  // tick it is never started.
  timer1_->setInterval(1000);

  ui_->DBGrid1->SetDataSource(dataSource1_);
  ui_->DBNavigator1->SetDataSource(dataSource1_);
  connect(dataSource1_, &TDataSource::StateChange, this, &TFormmain::DataSource1StateChange);
  connect(ui_->Button1, &QPushButton::clicked, this, &TFormmain::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TFormmain::Button2Click);
  connect(ui_->Check11, &QAction::triggered, this, &TFormmain::Check11Click);
  connect(ui_->Check21, &QAction::triggered, this, &TFormmain::Check21Click);
  connect(ui_->Exit1, &QAction::triggered, this, &TFormmain::Exit1Click);
}

TFormmain::~TFormmain() = default;

void TFormmain::Button1Click() {
  ReportExceptions(this, [this] {
    try {
      ListGuestRows();
    } catch (...) {
      ShowMessage("Error!", this);
    }
    SetEditText(ReadVqbookFirst());
  });
}

void TFormmain::ListGuestRows() {
  query1_->SetSql("select * from tb_guest where f_krroomno=?", {QString(kProbeRoomNo)});
  query1_->Open();
  uint8_t counter = 1;  // numbers rows as a byte always did: the 256th is 0
  while (!query1_->Eof()) {
    const int32_t cardId = query1_->FieldAsInteger("f_krcardid");
    const text::TDateTime endTime = query1_->FieldAsDateTime("f_endtime");
    const int32_t cardNo = query1_->FieldAsInteger("f_krcardno");
    SetEditText(GuestRowText(counter, cardId, endTime, cardNo));
    ShowMessage("contine...", this);
    query1_->Next();
    ++counter;
  }
}

void TFormmain::Button2Click() {
  ReportExceptions(this, [this] {
    SetEditText(SampleCardTimesText(text::Now(), QLocale::system().decimalPoint().toStdString()));
  });
}

void TFormmain::DataSource1StateChange() {
  setWindowTitle(QString::fromStdString(StateCaption(table1_->State())));
}

void TFormmain::Check11Click() {
  ui_->CheckBox1->setChecked(!ui_->CheckBox1->isChecked());
  ui_->Check21->setEnabled(!ui_->Check21->isEnabled());
}

void TFormmain::Check21Click() {
  ui_->CheckBox2->setChecked(!ui_->CheckBox2->isChecked());
  ui_->Check11->setEnabled(!ui_->Check11->isEnabled());
}

void TFormmain::Exit1Click() { QApplication::quit(); }

void TFormmain::SetEditText(const std::string& text) {
  ui_->edit1->setText(QString::fromStdString(text));
  // Show the start of a text that is wider than the box, not its end.
  ui_->edit1->setCursorPosition(0);
}

}  // namespace vqtm::cardprobe

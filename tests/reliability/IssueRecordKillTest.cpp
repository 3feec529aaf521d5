// "Client.db" of a running service: in write-ahead-log mode once the service
// has opened it, and an issue record committed before the reply still there
// after the service is killed, while only the log held it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/FileAccess.h"
#include "reliability/ServiceFolder.h"
#include "reliability/ServiceProcess.h"
#include "service/server/DoorlockRequests.h"
#include "service/server/LoopbackClient.h"

namespace vqtm::test {
namespace {

// The text between <CardNo> and </CardNo> of a reply.
std::string CardNoOf(const std::string& reply) {
  const std::string open = "<CardNo>";
  const std::size_t from = reply.find(open);
  if (from == std::string::npos) return "";
  const std::size_t start = from + open.size();
  return reply.substr(start, reply.find("</CardNo>", start) - start);
}

TEST(IssueRecordKill, RecordCommittedBeforeTheReplySurvivesAKillWhileOnlyTheLogHoldsIt) {
  TServiceFolder folder({{"1101", 0}});
  const std::filesystem::path clientDb = folder.Install().ClientDb();
  const std::filesystem::path log = clientDb.string() + "-wal";
  TServiceProcess service(folder.Dir());
  EXPECT_EQ(QueryRows(clientDb, "PRAGMA journal_mode"), Rows{{"wal"}}) << "switched when the service opened it";

  const std::optional<std::string> reply = LoopbackClient::Exchange(service.Port(), IssueRequest(IssueFields{}));
  ASSERT_NE(reply.value_or("").find("<ResultCode>200</ResultCode>"), std::string::npos) << reply.value_or("no reply");
  const std::string cardNo = CardNoOf(*reply);
  ASSERT_FALSE(cardNo.empty()) << *reply;
  service.Kill();

  // Looked at before anything opens the database again and folds the log in.
  EXPECT_NE(files::ReadWholeFile(log).value_or("").find(cardNo), std::string::npos) << "the log holds the record";
  EXPECT_EQ(files::ReadWholeFile(clientDb).value_or("").find(cardNo), std::string::npos)
      << "the database file itself does not yet";
  EXPECT_EQ(QueryRows(clientDb, "select CardNo from T_IssueCardRecord"), Rows{{cardNo}});
  EXPECT_EQ(folder.ClientDbIntegrity(), "ok");
}

}  // namespace
}  // namespace vqtm::test

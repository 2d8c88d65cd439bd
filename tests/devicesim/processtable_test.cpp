// SPDX-License-Identifier: MIT
// Whether the peer watch may lift a terminal's exclusive flag, decided from a table of processes
// given here: the case that matters, a holder run as another user whose files cannot be read,
// needs two users, which a test run cannot count on.
#include "devicesim/processtable.h"

#include "support/namedrows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace comframe;

namespace {

const FileId kTerminal {.device = 22, .inode = 7};
const FileId kOtherFile {.device = 22, .inode = 8};

// The processes other than the watch's own, by number, and what reading each one's files gives.
class TableOfProcesses : public ProcessTable
{
public:
    explicit TableOfProcesses(std::optional<std::map<std::string, ProcessFiles>> processes)
        : m_processes(std::move(processes))
    { }

    std::optional<std::vector<std::string>> others() override
    {
        if (!m_processes)
            return std::nullopt;
        std::vector<std::string> numbers;
        for (const auto &[number, files] : *m_processes)
            numbers.push_back(number);
        return numbers;
    }

    ProcessFiles filesOf(const std::string &process) override { return m_processes->at(process); }

private:
    std::optional<std::map<std::string, ProcessFiles>> m_processes;
};

struct HolderRow
{
    std::string name;
    std::optional<std::map<std::string, ProcessFiles>> processes;
    bool mayHold;

    friend void PrintTo(const HolderRow &row, std::ostream *out) { *out << row.name; }
};

class OthersMayHoldTest : public testing::TestWithParam<HolderRow>
{ };

TEST_P(OthersMayHoldTest, aProcessThatCannotBeLookedIntoHoldsTheTerminal)
{
    TableOfProcesses table(GetParam().processes);
    EXPECT_EQ(othersMayHold(table, kTerminal), GetParam().mayHold);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OthersMayHoldTest,
    testing::Values(
        HolderRow {"nobodyElse", std::map<std::string, ProcessFiles> {}, false},
        HolderRow {"othersHoldOtherFiles",
                   std::map<std::string, ProcessFiles> {{"10", {0, {kOtherFile}}}, {"11", {0, {}}}},
                   false},
        HolderRow {"anotherProcessHoldsIt",
                   std::map<std::string, ProcessFiles> {{"10", {0, {kOtherFile}}},
                                                        {"11", {0, {kOtherFile, kTerminal}}}},
                   true},
        // Root's tool, seen by a device run as another user.
        HolderRow {
            "anotherUsersProcessCannotBeRead",
            std::map<std::string, ProcessFiles> {{"10", {0, {kOtherFile}}}, {"11", {EACCES, {}}}},
            true},
        HolderRow {"someOfItsFilesCannotBeRead",
                   std::map<std::string, ProcessFiles> {{"11", {EPERM, {kOtherFile}}}}, true},
        HolderRow {"aProcessEndedWhileLookedAt",
                   std::map<std::string, ProcessFiles> {
                       {"10", {ENOENT, {}}}, {"11", {ESRCH, {}}}, {"12", {0, {kOtherFile}}}},
                   false},
        HolderRow {"theProcessesCannotBeListed", std::nullopt, true}),
    comframe::test::RowName {});

} // namespace

// The gnuplot script: the title and the key only ever as datablock lines
// (a title that would end a string, a datablock or the script is read as
// data), the datablocks' terminators, the terminals and their sizes, and
// the choices of impulses and font by the room there is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plot/correlogram.h"
#include "plot/gnuplot_script.h"
#include "plot/lag_table.h"

namespace autocor::plot {
namespace {

struct Script {
    std::vector<std::string> commands;                          // outside the datablocks
    std::vector<std::pair<std::string, std::vector<std::string>>> blocks;   // name, lines
};

// The script taken apart as gnuplot reads it: "NAME << END" opens a
// datablock, the first line that begins with END closes it.
Script takenApart(const std::string& script) {
    Script parts;
    std::string end;
    std::size_t at = 0;
    while (at < script.size()) {
        std::size_t newline = script.find('\n', at);
        if (newline == std::string::npos) newline = script.size();
        const std::string line = script.substr(at, newline - at);
        at = newline + 1;
        if (!end.empty()) {
            if (line.starts_with(end)) end.clear();
            else parts.blocks.back().second.push_back(line);
            continue;
        }
        if (const std::size_t open = line.find(" << "); line.starts_with("$") && open != std::string::npos) {
            parts.blocks.push_back({line.substr(0, open), {}});
            end = line.substr(open + 4);
            continue;
        }
        parts.commands.push_back(line);
    }
    EXPECT_TRUE(end.empty()) << "a datablock left open";
    return parts;
}

DrawnLags someLags() {
    return drawnLags(readCorrelogram("0 1\n1 .5\n2 -.25\n", "c", 9), {Bands::white, 9, 1.96}, {}, "c");
}

TEST(GnuplotScript, TitlesAreDataNeverCommands) {
    const std::vector<std::vector<std::string>> titles = {
        {"x' ; system(\"touch pwned\") ; '"},
        {"x\" ; system(\"touch pwned\") ; \""},
        {"EOD", "EOD1 plot 'x'", "\\"},
        {"$title << EOD", "set output 'x'"},
    };
    for (const std::vector<std::string>& title : titles) {
        PictureSettings picture;
        picture.title = title;
        picture.bandKey = "EOD ' key";
        const Script script = takenApart(gnuplotScript(someLags(), picture));
        ASSERT_GE(script.blocks.size(), 2u);
        EXPECT_EQ(script.blocks[0], (std::pair<std::string, std::vector<std::string>>{"$title", title}));
        EXPECT_EQ(script.blocks[1].second, std::vector<std::string>{"EOD ' key"});
        for (const std::string& command : script.commands) {
            EXPECT_EQ(command.find("system"), std::string::npos) << command;
            EXPECT_EQ(command.find("output"), std::string::npos) << command;
            EXPECT_EQ(command.find("EOD ' key"), std::string::npos) << command;
        }
    }
}

TEST(GnuplotScript, TerminatorsBeginNoLine) {
    EXPECT_EQ(terminatorFor({}), "EOD");
    EXPECT_EQ(terminatorFor({"autocorrelation"}), "EOD");
    EXPECT_EQ(terminatorFor({"EODx"}), "EOD1");
    EXPECT_EQ(terminatorFor({"EOD", "EOD1x", "x"}), "EOD2");
}

TEST(GnuplotScript, TheTerminalAndTheData) {
    PictureSettings picture;
    picture.title = {"t"};
    picture.renderer = Renderer::pdf;
    picture.width = 250;
    picture.height = 205;
    const Script pdf = takenApart(gnuplotScript(someLags(), picture));
    EXPECT_EQ(pdf.commands.front(), "set terminal pdfcairo size 2.50in,2.05in enhanced font ',7'");
    picture.renderer = Renderer::svg;
    picture.width = 800;
    picture.height = 500;
    EXPECT_EQ(takenApart(gnuplotScript(someLags(), picture)).commands.front(),
              "set terminal svg size 800,500 enhanced font ',10' background rgb 'white'");
    picture.renderer = Renderer::text;
    picture.width = 79;
    picture.height = 23;
    const Script text = takenApart(gnuplotScript(someLags(), picture));
    EXPECT_EQ(text.commands.front(), "set terminal dumb size 79,23 mono feed");
    // The data: a line per lag, NaN where no band is; the band as steps.
    EXPECT_EQ(text.blocks[2], (std::pair<std::string, std::vector<std::string>>{
                                  "$data", {"0 1 NaN NaN", "1 0.5 -0.6929646456 0.6929646456",
                                            "2 -0.25 -0.7408103671 0.7408103671"}}));
    EXPECT_EQ(text.blocks[3].second,
              (std::vector<std::string>{"0.5 -0.6929646456 0.6929646456", "1.5 -0.6929646456 0.6929646456",
                                        "1.5 -0.7408103671 0.7408103671", "2.5 -0.7408103671 0.7408103671"}));
    EXPECT_NE(std::find(text.commands.begin(), text.commands.end(), "set xrange [-0.5:2.5]"), text.commands.end());
}

TEST(GnuplotScript, RoomDecidesImpulsesAndFont) {
    EXPECT_TRUE(impulsesFit(100, Renderer::png, 800));
    EXPECT_FALSE(impulsesFit(101, Renderer::png, 800));
    EXPECT_TRUE(impulsesFit(26, Renderer::text, 79));
    EXPECT_FALSE(impulsesFit(27, Renderer::text, 79));
    EXPECT_EQ(fontSize(800, 500), 10);
    EXPECT_EQ(fontSize(480, 300), 10);
    EXPECT_EQ(fontSize(5000, 5000), 10);
    EXPECT_EQ(fontSize(200, 200), 7);
    EXPECT_EQ(fontSize(5000, 200), 7);
    EXPECT_EQ(fontSize(400, 300), 8);
    EXPECT_EQ(titleWidth(800, 500), 110);   // seven pixels a character
}

}  // namespace
}  // namespace autocor::plot

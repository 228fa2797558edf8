// SVG pages beyond PDF: animation frames and their animate element, links
// to pages and documents, the navigation bar, "svg:" specials and svgmark
// elements; every page checked by xmllint.
#include <algorithm>

#include "content_env.h"
#include "pdfw_hyper.h"
#include "pdfw_svg.h"

namespace {

using wenv::count;
using wenv::has;

class WriterSVGPage : public wenv::ContentPage {
 protected:
  void TearDown() override {
    SVG_NavBar = 7;
    SVG_NBSize = 30;
    ContentPage::TearDown();
  }
  std::string drawn() { return content->out(); }
  // Runs PostScript on the page.
  void ps(const std::string &text) { ASSERT_EQ(wenv::run(text), 0) << text; }
  // A whole document through the export host: the first page's file.
  std::string host_svg(const std::string &name, const std::string &body, int pages = 1) {
    std::string in = dir + "/" + name + ".ps";
    EXPECT_TRUE(write_file(in, "%!PS\n%%Pages: " + std::to_string(pages) + "\n" + body));
    CommandResult r = wenv::export_host("-device SVG -set PDF_Compression 0 -out " + shell_quote(dir + "/" + name + ".svg") +
                                        " " + shell_quote(in));
    EXPECT_EQ(r.status, 0) << r.out;
    if (wenv::have("xmllint")) {
      CommandResult lint = run_command("cd " + shell_quote(dir) + " && xmllint --noout --nonet " + name + "*.svg 2>&1");
      EXPECT_EQ(lint.status, 0) << lint.out;
    }
    std::string svg = read_file(dir + "/" + name + ".svg");
    svg.erase(std::remove(svg.begin(), svg.end(), '\r'), svg.end());
    return svg;
  }
};

TEST_F(WriterSVGPage, AnimationAttributes) {
  // clang-format off
  struct Row {
    const char *body, *expected;
  } rows[] = {
      {"mark /Start svgframe mark /Dur 0.5 /repeatCount 2 /Params svgframe 0 0 10 10 rectfill mark /Next svgframe "
       "mark /Dur 1 /Params svgframe 0 0 20 20 rectfill mark /Next svgframe mark /Dur 0.5 /Params svgframe "
       "0 0 30 30 rectfill mark /End svgframe",
       "<use x=\"0\" y=\"0\" xlink:href=\"#Fr1\">\n  <animate attributeType=\"XML\" attributeName=\"xlink:href\"\n"
       "    begin=\"0s\" dur=\"2s\" repeatCount=\"2\" fill=\"freeze\"\n    values=\"#Fr1;#Fr2;#Fr3\"\n"
       "    keyTimes=\"0;0.25;0.75\"\n  />\n</use>\n"},
      {"mark /Start svgframe 0 0 10 10 rectfill mark /Next svgframe mark /End svgframe",
       "<use x=\"0\" y=\"0\" xlink:href=\"#Fr1\">\n</use>\n"},
      {"mark /Start svgframe 0 0 10 10 rectfill mark /End svgframe", "<path "},
  };
  // clang-format on
  for (const Row &r : rows) {
    std::string page = host_svg("anim", std::string(r.body) + " showpage\n");
    EXPECT_TRUE(has(page, r.expected)) << r.body << "\n"
                                       << page;
    if (std::string(r.expected) == "<path ") {
      EXPECT_FALSE(has(page, "<use")) << page;
    }
  }
  // Results as svgframe receives them; integer durations count as seconds.
  open("codes.svg");
  EXPECT_EQ(SVGWrite_NextFrame(), 1);
  EXPECT_EQ(SVGWrite_StartFrames(), 1);
  PSOBJ_Struct two = PS_MakeObj(PST_INTEGER);
  two.value.i = 2;
  EXPECT_EQ(SVGWrite_FrameParams(PS_LookUp_Name("Dur", 1), &two), 2);
  EXPECT_EQ(PDF.frame_duration, 2.0f);
  EXPECT_EQ(SVGWrite_EndFrames(), 2);
  EXPECT_EQ(SVGWrite_EndFrames(), 1);
}

TEST_F(WriterSVGPage, TwoHundredFramesStayValid) {
  std::string body = "mark /Start svgframe 1 1 200 { dup 0 0 3 -1 roll 1 rectfill mark /Next svgframe pop } for "
                     "mark /End svgframe showpage\n";
  std::string svg = host_svg("many", body);
  EXPECT_EQ(count(svg, "<g id=\"Fr"), 200);
  EXPECT_TRUE(has(svg, "#Fr127\""));
  EXPECT_FALSE(has(svg, "#Fr128"));  // only 127 frames are listed
}

TEST_F(WriterSVGPage, LinksToPagesAndDocuments) {
  // clang-format off
  struct Row {
    const char *output, *target, *tag;
  } rows[] = {
      {"book.html", "chapter2.dvv#sec", "<a xlink:href=\"chapter2.html#sec\" target=\"_parent\">"},
      {"book.svg", "chapter2.dvv#sec", "<a xlink:href=\"chapter2.svg#sec\">"},
      {"book.svg", " file:Chapter3", "<a xlink:href=\"Chapter3.svg\">"},
      {"book.svg", "http://x.org/a.pdf?q=\"<&>\"", "<a xlink:href=\"http://x.org/a.pdf?q=&quot;&lt;&amp;&gt;&quot;\">"},
      {"book.svg", "#here", "<a xlink:href=\"book.svg\">"},
      // Addresses with a scheme are never our pages: no extension added.
      {"book.svg", "https://host/user/repo", "<a xlink:href=\"https://host/user/repo\">"},
      {"book.html", "https://host/p?b=c&d=e", "<a xlink:href=\"https://host/p?b=c&amp;d=e\">"},
      {"book.svg", "mailto:someone", "<a xlink:href=\"mailto:someone\">"},
      // A drive letter is no scheme: a page of ours.
      {"book.svg", "C:chapter4", "<a xlink:href=\"C:chapter4.svg\">"},
      {"book.svg", "menu:NextPage", ""},  // the only page: no next page
      // A document's targets of active schemes make no link, however spelt.
      {"book.svg", "javascript:alert(1)", ""},
      {"book.html", " JavaScript:alert(1)//x.dvv", ""},
      {"book.svg", "file:javascript:alert(1)", ""},
      {"book.svg", "java\tscript:alert(1)", ""},
      {"book.svg", "data:text/html,<script>alert(1)</script>", ""},
      {"book.svg", "vbscript:msgbox(1)", ""},
  };
  // clang-format on
  for (const Row &r : rows) {
    open(r.output);
    PDFWrite_RegisterDestination("here", 0, 100);
    SVGWrite_BeginLink(r.target);
    EXPECT_EQ(std::string(SVG_LinkTag()), r.tag) << r.target;
    ps("0 0 10 10 rectfill");
    SVGWrite_EndLink();
    std::string page = drawn();
    if (*r.tag) {
      EXPECT_TRUE(has(page, std::string(" ") + r.tag + "\n<path")) << page;
      EXPECT_TRUE(has(page, " </a>\n")) << page;
    }
    end_capture();
    PDFWrite_EndPage();
    PDFWrite_EndDoc();
  }
  // A 10 KB target is kept whole; without an extension it is taken for a
  // document of ours, and the output's extension is added.
  open("long.svg");
  std::string target = "x.org/" + std::string(10240, 'z');
  SVGWrite_BeginLink(target.c_str());
  EXPECT_EQ(std::string(SVG_LinkTag()), "<a xlink:href=\"" + target + ".svg\">");
  SVGWrite_EndLink();
  // An unresolved local target makes no link.
  SVGWrite_BeginLink("#nowhere");
  EXPECT_STREQ(SVG_LinkTag(), "");
  EXPECT_TRUE(wenv::posted("WARNING: Unresolved local reference: #nowhere"));
}

TEST_F(WriterSVGPage, LinksAroundTextAndClipsStayWellFormed) {
  // The link opens inside text, outlives it and a clip group, and is
  // still open at the page end.
  open("direct.svg");
  end_capture();
  ps("/E 256 array def 0 1 255 { E exch /.notdef put } for StandardEncoding E copy pop mark 0 400 12 (Times) 2 "
     "<< /FontName /Times-Roman /FontType 42 /FontMatrix [0.001 0 0 0.001 0 0] /Encoding E /FontInfo << >> >> "
     "makefontID [0.02 0 0 0.02 0 0] .app.setfont 100 100 moveto");
  SVGWrite_BeginLink("other.svg");
  PDFWrite_Text((const uint8_t *)"ab", 2, 0, 0);
  ps("gsave newpath 0 0 moveto 300 0 lineto 300 300 lineto closepath clip 10 10 100 100 rectfill");
  PDFWrite_Text((const uint8_t *)"cd", 2, 0, 0);
  ps("grestore 20 20 30 30 rectfill");
  ASSERT_EQ(PDFWrite_EndPage(), 1);
  ASSERT_EQ(PDFWrite_EndDoc(), 1);
  std::string svg = read_file(dir + "/direct.svg");
  EXPECT_GE(count(svg, "<a xlink:href=\"other.svg\">"), 2) << svg;
  EXPECT_EQ(count(svg, "<a xlink:href="), count(svg, "</a>")) << svg;
  if (wenv::have("xmllint")) {
    CommandResult lint = run_command("xmllint --noout --nonet " + shell_quote(dir + "/direct.svg") + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.out << svg;
  }
}

TEST_F(WriterSVGPage, NavigationBar) {
  std::string first = host_svg("nav", "showpage showpage showpage\n", 3);
  EXPECT_TRUE(has(first, "<filter id=\"NBFilter\">"));
  EXPECT_EQ(count(first, "<a xlink:href="), 2);  // next and last only
  EXPECT_TRUE(has(first, "<a xlink:href=\"nav_p1.svg\">"));
  EXPECT_TRUE(has(first, "<a xlink:href=\"nav_p2.svg\">"));
  std::string middle = read_file(dir + "/nav_p1.svg");
  EXPECT_EQ(count(middle, "<a xlink:href="), 4);
  // Size 45 scales by 1.5; bit 0 puts the panel at the right edge.
  open("bar.svg");
  SVG_NBSize = 45;
  SVG_NavBar = 5;
  SVGWrite_NavBar();
  std::string bar = drawn();
  EXPECT_TRUE(has(bar, "transform=\"translate(384,60) scale(1.5)\" d=\"M0,0L112,0L112,30L0,30Z\"")) << bar;
  EXPECT_TRUE(has(bar, "fill=\"#B0B0B0\""));
  EXPECT_TRUE(has(bar, "fill=\"#000080\""));
}

TEST_F(WriterSVGPage, SpecialsAndMarks) {
  open("special.svg");
  ps("100 200 moveto");
  SVGWrite_Special("  <g transform=\"translate($x,$y)\">");
  EXPECT_EQ(PDF.svg_groups, 1);
  SVGWrite_Special("<circle cx=\"$-x\" r=\"$q1\"/>$");
  SVGWrite_Special("</g>");
  SVGWrite_Special("</G>");  // no group open: dropped
  EXPECT_EQ(PDF.svg_groups, 0);
  std::string page = drawn();
  EXPECT_TRUE(has(page, "<g transform=\"translate(100,592)\">\n<circle cx=\"-100\" r=\"1\"/>\n</g>\n")) << page;
  EXPECT_EQ(count(page, "</g>"), 1);

  // clang-format off
  struct Row {
    const char *ps, *expected;
  } rows[] = {
      {"mark /fill (red) /circle true svgmark", "<circle fill=\"red\">\n"},
      {"mark /circle false svgmark", "</circle>\n"},
      {"mark /r 5 /cx 1.5 /id (a\"<b) /circle svgmark", "<circle r=\"5\" cx=\"1.5\" id=\"a&quot;&lt;b\"/>\n"},
      {"mark /transform [/translate 10 /scale 2] /g true svgmark",
       "<g transform=\" translate(10) scale(2)\">\n"},
      {"mark /points [1 2 3.5] /polyline svgmark", "<polyline points=\"1,2,3.5\"/>\n"},
      {"mark /at {currentpoint exch 2 mul exch} /text svgmark", "<text at=\"200,592\"/>\n"},
      {"mark /d {currentpath} /path svgmark", "<path d=\"M100,592 \"/>\n"},
      {"mark /d {nonsense} /path svgmark", "<path d=\"\"/>\n"},
  };
  // clang-format on
  for (const Row &r : rows) {
    size_t before = drawn().size();
    ps("100 200 moveto " + std::string(r.ps));
    EXPECT_EQ(drawn().substr(before), r.expected) << r.ps;
  }
  EXPECT_TRUE(wenv::posted("ERROR: svgmark has undefined procedure in argument: d"));
  EXPECT_EQ(PDF.svg_groups, 1);
  end_capture();
  ASSERT_EQ(PDFWrite_EndPage(), 1);  // closes the group svgmark opened
  EXPECT_EQ(PDF.svg_groups, 0);
}

}  // namespace

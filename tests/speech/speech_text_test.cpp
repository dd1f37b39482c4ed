// The pure parts of speech and notifications: command-line quoting, the script texts, the
// SpeechInput, espeak-ng's voice table and scales, and the notification texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "speech/espeak.h"
#include "speech/notification.h"
#include "speech/scripts.h"
#include "speech/speech_input.h"
#include "speech/windows_command_line.h"

namespace sorabel::speech {
namespace {

// The splitting that the Windows C runtime and CommandLineToArgvW apply, written from their
// documented rules, to check that quoting survives the way back.
std::vector<std::string> splitWindowsCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    if (i == line.size())
      break;
    std::string arg;
    // Blanks split arguments only outside quotes. The flag flips at each bare quote, and `arg` is
    // pushed even when empty, so "" yields an empty argument.
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      // Backslashes are counted first, since their meaning depends on whether a quote follows the
      // run.
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\')
        ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // Before a quote, two backslashes stand for one, and an odd one left over makes the quote
        // literal. Three and a quote thus give one backslash and a quote character, while two and
        // a quote give one backslash and open or close the quoting.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        // Without a quote after them backslashes are ordinary characters, as in C:\dir\file.
        arg.append(backslashes, '\\');
        // The run of backslashes may have reached the end of the line or of the argument, so both
        // are checked again before a character is taken.
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
          arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsCommandLine, QuotesEachArgumentByTheSplittingRules) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"-NoProfile", "-NoProfile"},
      {"", R"("")"},
      {"two words", R"("two words")"},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(trailing\)", R"(trailing\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b c)", R"("a\\\\\"b c")"},
      {R"(a\b c)", R"("a\b c")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;
    // The expected vector has a single element, so an argument that falls apart into two also
    // fails.
    EXPECT_EQ(splitWindowsCommandLine(quoteWindowsArgument(c.arg)), std::vector{c.arg}) << c.arg;
  }
}

TEST(WindowsCommandLine, ScriptsSurviveTheRoundTrip) {
  // The scripts bring quotes and line breaks in the mix in which they are really sent. The empty
  // argument comes last, where a trailing blank alone would lose it.
  const std::vector<std::string> args = {"powershell",
                                         "-NoProfile",
                                         "-Command",
                                         std::string(InputPrelude) + std::string(ToastScript),
                                         std::string(VoiceListScript),
                                         ""};
  EXPECT_EQ(splitWindowsCommandLine(windowsCommandLine(args)), args);
}

std::vector<std::string> lines(std::string_view script) {
  std::vector<std::string> out;
  while (!script.empty()) {
    const auto end = script.find('\n');
    // An EXPECT, because ASSERT can't be used in a function that returns a value. The loop must
    // therefore go on without a line feed: the rest becomes the last line and the view is emptied.
    EXPECT_NE(end, std::string_view::npos) << "every line ends with a line feed";
    out.emplace_back(script.substr(0, end));
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
  }
  return out;
}

TEST(Scripts, PreludeAndVoiceListAreSingleLinesOfTheirLength) {
  EXPECT_EQ(InputPrelude.size(), 132u);
  EXPECT_EQ(InputPrelude.find('\n'), std::string_view::npos);
  // The closing semicolon matters: callers append a script directly to the prelude, which leaves
  // the parsed input in $in for it.
  EXPECT_TRUE(InputPrelude.ends_with("$in=[Console]::In.ReadToEnd()|ConvertFrom-Json;"));
  EXPECT_EQ(VoiceListScript.size(), 493u);
  EXPECT_EQ(VoiceListScript.find('\n'), std::string_view::npos);
  EXPECT_TRUE(VoiceListScript.starts_with("$OutputEncoding=[Text.Encoding]::UTF8; try { "));
  EXPECT_TRUE(VoiceListScript.ends_with("$_.VoiceInfo.Name+'|'+$_.VoiceInfo.Culture.Name}"));
}

TEST(Scripts, SpeechScriptHasItsThirtyThreeLines) {
  // The first line feed separates the script from the prelude it is joined to. It is cut off
  // before splitting, so that l[0] is the first line with text.
  ASSERT_TRUE(SpeechScript.starts_with('\n'));
  const auto l = lines(SpeechScript.substr(1));
  // Must be an ASSERT, since the checks below index up to l[32].
  ASSERT_EQ(l.size(), 33u);
  EXPECT_EQ(l[0], "$ok=$false");
  EXPECT_EQ(l[2], "  Add-Type -AssemblyName System.Runtime.WindowsRuntime");
  // Only this part of the line is compared, unlike the whole lines around it.
  EXPECT_NE(l[3].find("ParameterType.Name -eq 'IAsyncOperation`1'})[0]"), std::string::npos);
  EXPECT_EQ(l[11],
            "  if(-not $v){ $v=$all|Where-Object{$_.Language -like 'id*'}|Select-Object "
            "-First 1 }");
  EXPECT_EQ(l[20],
            "  $f=[IO.Path]::Combine($env:TEMP,'sorabel_tts_'+[guid]::NewGuid().ToString('N')+"
            "'.wav'); [IO.File]::WriteAllBytes($f,$b)");
  EXPECT_EQ(l[23], "} catch {}");
  EXPECT_EQ(l[28],
            "    $id=$s.GetInstalledVoices()|Where-Object{$_.VoiceInfo.Culture.Name -eq "
            "'id-ID'}|Select-Object -First 1");
  EXPECT_EQ(l[30], "  $s.Rate=[int]$in.sapiRate; $s.Volume=[int]$in.volume");
  EXPECT_EQ(l[32], "}");
}

TEST(Scripts, ToastScriptHasItsSixLines) {
  ASSERT_TRUE(ToastScript.starts_with('\n'));
  const auto l = lines(ToastScript.substr(1));
  ASSERT_EQ(l.size(), 6u);
  // The script escapes title and body for XML itself, so the JSON handed to it must carry them
  // unescaped; escaping twice would show the entities to the user.
  EXPECT_EQ(l[2],
            "$t=[Security.SecurityElement]::Escape($in.title); "
            "$b=[Security.SecurityElement]::Escape($in.body)");
  EXPECT_EQ(l[3],
            "$xml=\"<toast><visual><binding template='ToastGeneric'><text>$t</text><text>$b</text>"
            "<text placement='attribution'>Sorabel</text></binding></visual>"
            "<audio src='ms-winsoundevent:Notification.Default'/></toast>\"");
  EXPECT_EQ(l[5],
            "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier("
            "'{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe')."
            "Show([Windows.UI.Notifications.ToastNotification]::new($d))");
}

// Takes a configuration the whole way: parsed, read into settings, made into a SpeechInput and
// written as JSON. A configuration that doesn't parse fails the test and goes on as null, so the
// empty optional isn't read.
std::string inputFor(std::string_view cfgJson, std::string text = "t") {
  const auto cfg = json::parse(cfgJson);
  EXPECT_TRUE(cfg) << cfgJson;
  return toJson(makeSpeechInput(std::move(text), readSpeechSettings(cfg ? *cfg : nullptr)));
}

TEST(SpeechInput, SliderStepsGiveTheTableValues) {
  // The factor is step * 0.15 + 1, from 0.25 at -5 to 1.75 at 5. The values are compared as text,
  // so a rounding remainder such as 0.40000000000000002 would fail.
  const char* scaled[] = {"0.25", "0.4", "0.55", "0.7", "0.85", "1.0",
                          "1.15", "1.3", "1.45", "1.6", "1.75"};
  for (int step = -5; step <= 5; ++step) {
    const std::string s = scaled[step + 5];
    const std::string cfg =
        "{\"ttsRate\":" + std::to_string(step) + ",\"ttsPitch\":" + std::to_string(step) + "}";
    // One factor serves both pitch and rate, while sapiRate is twice the step and runs from -10 to
    // 10.
    EXPECT_EQ(inputFor(cfg), "{\"pitch\":" + s + ",\"rate\":" + s +
                                 ",\"sapiRate\":" + std::to_string(step * 2) +
                                 ",\"text\":\"t\",\"voice\":\"\",\"vol\":1.0,\"volume\":100}")
        << step;
  }
}

TEST(SpeechInput, SettingsAreHeldToTheirRangesAndReadLikeNumbers) {
  // A configuration that isn't an object gives the defaults, and so does a value of the wrong
  // kind: "fast", true, or 7 as a voice. Numbers written as strings are read, "1.000" as 1. Values
  // beyond a range go to its nearest end, "-inf" included, so pitch becomes 0.25.
  struct Case {
    const char* cfg;
    // Whole-number fields drop the fraction toward zero: rate -2.7 gives 0.595 but a sapiRate of
    // -5, from -5.4, and volume 55.5 gives 0.555 and 55. NaN isn't caught by the ranges; it
    // becomes null in the fractional fields and 0 in the whole ones.
    const char* input;
  } cases[] = {
      {"null",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"","vol":1.0,"volume":100})"},
      {"[1,2]",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"","vol":1.0,"volume":100})"},
      {R"({"ttsRate":9,"ttsPitch":-12})",
       R"({"pitch":0.25,"rate":1.75,"sapiRate":10,"text":"t","voice":"","vol":1.0,"volume":100})"},
      {R"({"ttsRate":2})",
       R"({"pitch":1.0,"rate":1.3,"sapiRate":4,"text":"t","voice":"","vol":1.0,"volume":100})"},
      {R"({"ttsVolume":150})",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"","vol":1.0,"volume":100})"},
      {R"({"ttsVolume":-20})",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"","vol":0.0,"volume":0})"},
      {R"({"ttsVolume":0})",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"","vol":0.0,"volume":0})"},
      {R"({"ttsVolume":55.5,"ttsRate":-2.7})",
       R"({"pitch":1.0,"rate":0.595,"sapiRate":-5,"text":"t","voice":"","vol":0.555,"volume":55})"},
      {R"({"ttsRate":"2.5","ttsPitch":"-inf","ttsVolume":"80"})",
       R"({"pitch":0.25,"rate":1.375,"sapiRate":5,"text":"t","voice":"","vol":0.8,"volume":80})"},
      {R"({"ttsRate":"nan","ttsPitch":"NaN","ttsVolume":"nan"})",
       R"({"pitch":null,"rate":null,"sapiRate":0,"text":"t","voice":"","vol":null,"volume":0})"},
      {R"({"ttsRate":"fast","ttsPitch":true,"ttsVolume":"1.000"})",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"","vol":0.01,"volume":1})"},
      {R"({"ttsVoice":"Microsoft Gadis"})",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"Microsoft Gadis","vol":1.0,"volume":100})"},
      {R"({"ttsVoice":7})",
       R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"t","voice":"","vol":1.0,"volume":100})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inputFor(c.cfg), c.input) << c.cfg;
}

TEST(SpeechInput, TextIsPassedUnchangedAndEscapedAsJson) {
  // Quotes, the line feed and the backslash are escaped, while the emoji stays as plain UTF-8.
  EXPECT_EQ(
      inputFor("null", "Budi: \"halo\"\n\\ 🎉"),
      R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"Budi: \"halo\"\n\\ 🎉","voice":"","vol":1.0,"volume":100})");
  // An empty text still gives a complete object.
  EXPECT_EQ(inputFor("null", ""),
            R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"","voice":"","vol":1.0,"volume":100})");
}

// Holds the awkward cases on purpose: a heading, a blank line, a line with too few fields, both
// kinds of line end, and a last row with none. The long English and Chinese names push the later
// columns out of place, so fields can't be cut at fixed positions.
const char* kVoiceTable =
    "Pty Language       Age/Gender VoiceName          File                 Other Languages\r\n"
    " 5  af              --/M      Afrikaans          gmw/af               \r\n"
    " 2  en-gb           --/M      English_(Great_Britain) gmw/en          (en 2)\r\n"
    "\r\n"
    "broken line\r\n"
    " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn  (zh-cmn 5)(zh "
    "5)\r\n"
    " 5  id              --/M      Indonesian         poz/id               \r\n"
    " 5  ms              --/M      Malay              poz/ms";

TEST(Espeak, ReadsTheVoiceTable) {
  const auto voices = parseEspeakVoices(kVoiceTable);
  // The heading, the blank line and the broken line are dropped without ending the parse, which
  // leaves five voices.
  ASSERT_EQ(voices.size(), 5u);
  EXPECT_EQ(voices[1].name, "English_(Great_Britain)");
  EXPECT_EQ(voices[1].language, "en-gb");
  EXPECT_EQ(voices[1].file, "gmw/en");
  EXPECT_EQ(voices[2].name, "Chinese_(Mandarin,_latin_as_English)");
  EXPECT_EQ(voices[4].file, "poz/ms");
  EXPECT_TRUE(parseEspeakVoices("").empty());
  // The Indonesian voice moves from fourth place to the front; the others keep the order of the
  // table.
  EXPECT_EQ(espeakVoiceLines(voices),
            "Indonesian|id\nAfrikaans|af\nEnglish_(Great_Britain)|en-gb\n"
            "Chinese_(Mandarin,_latin_as_English)|cmn\nMalay|ms\n");
}

TEST(Espeak, ChoosesTheNamedVoiceElseIndonesianElseTheDefault) {
  const auto voices = parseEspeakVoices(kVoiceTable);
  // The first three voices are Afrikaans, English and Chinese.
  const auto withoutIndonesian = std::vector(voices.begin(), voices.begin() + 3);
  // The name is matched without regard to case, and the result is the voice's file, not its name.
  EXPECT_EQ(chooseEspeakVoice(voices, "english_(great_britain)"), "gmw/en");
  EXPECT_EQ(chooseEspeakVoice(voices, "Malay"), "poz/ms");
  EXPECT_EQ(chooseEspeakVoice(voices, ""), "poz/id");
  EXPECT_EQ(chooseEspeakVoice(voices, "Microsoft Gadis"), "poz/id");
  // With no match and no Indonesian voice nothing is chosen, and espeakArguments() then leaves out
  // "-v".
  EXPECT_EQ(chooseEspeakVoice(withoutIndonesian, "Microsoft Gadis"), std::nullopt);
  EXPECT_EQ(chooseEspeakVoice({}, ""), std::nullopt);
  // The code may be followed by a region after a dash, and case doesn't count. Comparing just the
  // first two letters would be wrong, as "ido" shows.
  for (const char* id : {"id", "ID", "id-ID"})
    EXPECT_TRUE(isIndonesian(id)) << id;
  for (const char* other : {"", "i", "ido", "it", "ms"})
    EXPECT_FALSE(isIndonesian(other)) << other;
}

TEST(Espeak, ScalesFollowTheSliders) {
  // Words per minute and pitch for the slider steps -5..5 (the same values feed both).
  const int wpm[] = {80, 99, 118, 137, 156, 175, 201, 228, 254, 280, 306};
  // These agree with 50 times the factor, rounded: 0.25 gives 12.5 and then 13. Step 1 gives 57
  // and not 58, because 1.15 is stored slightly too small and the product stays just under 57.5.
  const int pitch[] = {13, 20, 28, 35, 43, 50, 57, 65, 73, 80, 88};
  for (int step = -5; step <= 5; ++step) {
    const double scaled = step * 0.15 + 1;
    EXPECT_EQ(espeakWordsPerMinute(scaled), wpm[step + 5]) << step;
    EXPECT_EQ(espeakPitch(scaled), pitch[step + 5]) << step;
  }
  // NaN can come from a setting such as "nan". Both scales must then give the value of the middle
  // step instead of converting NaN to an integer.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(espeakWordsPerMinute(nan), 175);
  EXPECT_EQ(espeakPitch(nan), 50);
  EXPECT_EQ(espeakAmplitude(0), 0);
  EXPECT_EQ(espeakAmplitude(55), 55);
  EXPECT_EQ(espeakAmplitude(100), 100);
}

TEST(Espeak, ArgumentsCarryTheScalesAndTheVoice) {
  // The settings are voice, rate, pitch and volume in that order. Rate 2 gives 228 and pitch -1
  // gives 43. The text doesn't appear among the arguments, so its leading "-v" can't act as an
  // option.
  SpeechInput in = makeSpeechInput("-v not an option", {"", 2, -1, 40});
  EXPECT_EQ(espeakArguments(in, std::string("poz/id")),
            (std::vector<std::string>{"-b", "1", "-s", "228", "-p", "43", "-a", "40", "-v",
                                      "poz/id", "--stdin"}));
  EXPECT_EQ(espeakArguments(makeSpeechInput("x", {}), std::nullopt),
            (std::vector<std::string>{"-b", "1", "-s", "175", "-p", "50", "-a", "100", "--stdin"}));
}

TEST(Notification, ToastInputKeepsTheTextsAndNotifySendEscapesTheBody) {
  // The markup stays as it is, with just the JSON escaping for the quote, and the keys come in
  // alphabetical order.
  EXPECT_EQ(toastInputJson("Budi nyawer Rp5.000", "<b>&\"'"),
            R"({"body":"<b>&\"'","title":"Budi nyawer Rp5.000"})");
  EXPECT_EQ(toastInputJson("", ""), R"({"body":"","title":""})");
  // Both kinds of quote are left alone; only &, < and > are replaced.
  EXPECT_EQ(escapeMarkup("a & b <i>c</i> > 'd' \"e\""),
            "a &amp; b &lt;i&gt;c&lt;/i&gt; &gt; 'd' \"e\"");
  // Text that already holds an entity is escaped again, so the function must be applied exactly
  // once.
  EXPECT_EQ(escapeMarkup("&amp;"), "&amp;amp;");
  // Only the body is escaped. The title keeps its text and is held off from the options by "--",
  // so "-u critical" doesn't set the urgency.
  EXPECT_EQ(notifySendArguments("-u critical", "<a href='x'>klik</a>"),
            (std::vector<std::string>{"-a", "Sorabel", "--", "-u critical",
                                      "&lt;a href='x'&gt;klik&lt;/a&gt;"}));
}

}  // namespace
}  // namespace sorabel::speech

// The text table: shape of every entry in both languages, the entries other screens quote
// by number, the Turkish other code relies on, and lines joined from several entries.
#include "app/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

using namespace tavro;

namespace {

// Pairs an entry number with the exact text expected there. The text is a view of a string
// literal, so the tables below can be constexpr.
struct Quoted {
    std::size_t index;
    std::string_view text;
};

// Cuts `s` at each `sep`: n separators give n + 1 parts, so "a · b" cut at " · " gives "a" and
// "b". The parts are views into the caller's text, which must outlive them. `sep` must not be
// empty: an empty one is found at 0 and removes nothing, so the loop would not end.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> parts;
    // `at` is set by the condition before the body or the step reads it. The step drops the part
    // and its separator only after the body has stored the part.
    for (std::size_t at; (at = s.find(sep)) != std::string_view::npos;
         s.remove_prefix(at + sep.size()))
        parts.push_back(s.substr(0, at));
    // What follows the last separator. It is pushed even when empty, so the result has at least
    // one part, and a trailing separator shows up as an empty part.
    parts.push_back(s);
    return parts;
}

// Joins pieces with one blank, as the screens do for composed lines.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view p : pieces) {
        // The blank depends on what is already in `out`, not on the piece: empty pieces at the
        // front add nothing, while an empty piece in the middle leaves two blanks in a row.
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

}  // namespace

// Checks the shape of each entry, not its wording. The assertions come first because the decoding
// loop relies on them.
TEST(Texts, EveryEntryIsOneCleanLineInBothLanguages) {
    for (const Texts* t : {&texts_en(), &texts_tr()}) {
        // The count is pinned as a literal, so adding or removing an entry fails here. The tests
        // below address entries by bare number, and an entry put in the middle shifts each number
        // after it.
        ASSERT_EQ(t->entries.size(), 309u);
        for (std::size_t i = 0; i < kTextCount; ++i) {
            const std::string_view s = (*t)[i];
            SCOPED_TRACE(testing::Message() << "entry " << i << " \"" << s << "\"");
            ASSERT_FALSE(s.empty());
            // Fatal, unlike the checks below: the loop dereferences each decoded code point
            // without testing it, which needs valid UTF-8.
            ASSERT_TRUE(is_valid_utf8(s));
            // Entries carry no blanks at their ends. The code that composes a line supplies them,
            // as in "New version v" + "0.6.0 " + "is available…".
            EXPECT_EQ(trim_unicode_space(s), s);
            // There is no step in the loop header: next_code_point moves `pos` past the code point
            // it reads.
            for (std::size_t pos = 0; pos < s.size();) {
                const char32_t c = *next_code_point(s, pos);
                // Beyond the ASCII controls (tab and newline are below 0x20) and DEL, this rejects
                // the Unicode characters that break a line: next line (0x85), line separator
                // (0x2028) and paragraph separator (0x2029).
                EXPECT_FALSE(c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029);
            }
        }
    }
}

// Entries other screens and the application core name by number, as they quote them.
TEST(Texts, QuotedEnglishEntriesSitAtTheirNumbers) {
    // The gaps in the numbering are entries this table does not pin. Some texts stand at several
    // numbers, such as "View only" at 138, 246 and 281; each is an entry of its own and must stay
    // at its place.
    static constexpr Quoted kQuoted[] = {
        {0, "Allow"},
        {3, "Close"},
        {6, "Download & Install"},
        {7, "Dismiss"},
        {10, "Open in browser"},
        {12, "Reach out"},
        {18, "Pull back"},
        {19, "Pull the arm back"},
        {25, "d ago"},
        {26, "h ago"},
        {27, "min ago"},
        {28, "just now"},
        {29, "yesterday"},
        {31, "Inked (encrypted)"},
        {32, "Write a message…"},
        {34, "is typing…"},
        {41, "— the session will close."},
        {42, "Pull the arm back?"},
        {47, "The background service will restart; open sessions may drop briefly."},
        {48, "Restart the service?"},
        {53, "Reaching out…"},
        {55, "If you don't answer, the arm is pulled back in"},
        {56, "s"},
        {59, "An arm is reaching out"},
        {61, "wants to connect to this computer."},
        {65, "The arm didn't reach"},
        {66, "connecting"},
        {69, "idle (input/animation)"},
        {78, "arms in use"},
        {95, "No connections yet. Reach out first."},
        {100, "arms in use"},
        {101, "wants to reach out"},
        {103, "suction slipping… regripping"},
        {106, "Tulpo: Out of ink, that's all I've got!"},
        {110, "— the connection was lost."},
        {113, "connection lost. Trying to regrip…"},
        {114, "—"},
        {121, "Chat"},
        {122, "Home"},
        {123, "Sessions"},
        {124, "Settings"},
        {125, "Files"},
        {133, "you have control"},
        {135, "Inked (encrypted)"},
        {138, "View only"},
        {139, "view only"},
        {178, "Click to open the chat"},
        {181, "Remote screen only"},
        {187, "Chat"},
        {188, "Files"},
        {199, "— session closed."},
        {200, "Connected! Session opened."},
        {202, "Not available in this version yet."},
        {214, "Chat history deleted."},
        {215, "Recent connections deleted."},
        {216, "The record file could not be opened on this computer; started with a new record."},
        {217, "Records cannot be written to disk; changes may be lost on exit."},
        {218, "Request rejected, the arm was pulled back."},
        {219, "The arm was pulled back."},
        {222, "You're already on the latest version."},
        {223, "Update check failed. Check your internet connection."},
        {224, "Automatic update failed:"},
        {226, "Update install failed:"},
        {229, "arm carrying"},
        {237, "New version v"},
        {238, "is available. Download and install?"},
        {241, "soon"},
        {246, "View only"},
        {256,
         "The other side does not accept connections without a password (it may be an older "
         "version, or it is turned off). Try connecting with the password."},
        {259, "connected with the password"},
        {260, "Controlling"},
        {261, "Viewing only"},
        {264, "This ID is not registered."},
        {265, "That computer is offline right now."},
        {266, "The other side is in another session right now."},
        {267, "Too many attempts; wait a bit and try again."},
        {268, "Wrong password. Ask the other side for the current one."},
        {269, "The other side did not allow it."},
        {270, "No answer came."},
        {271, "The server is unreachable; check your internet connection."},
        {272, "The versions may not match; update Tavro on both sides."},
        {273, "Wants to view your screen."},
        {274, "Wants to view and control your screen."},
        {275, "connected"},
        {276, "is viewing your screen"},
        {277, "is controlling your screen"},
        {278, "Close Tavro?"},
        {279, "A session is open; close it?"},
        {280, "Controlling"},
        {281, "View only"},
        {282, "View only; no input is sent."},
        {283, "Suction slipping…"},
        {284, "Click the view to use the keyboard"},
        {285, "Waiting for the first frame…"},
        {286, "fps"},
        {287, "Arm pulled back."},
        {288, "The other side pulled the arm back."},
        {289, "Connection lost."},
        {290, "Screen capture failed; the session closed."},
        {291, "5 wrong attempts; password renewed."},
        {292, "Refresh the password after every session so no suction marks remain."},
        {297, "Click Tulpo five times quickly. He has a surprise."},
        {298, "Auto"},
        {301, "Low bandwidth"},
        {302, "Error"},
        {305, "Detail"},
    };
    // A non-fatal check that prints the number, so one run lists each entry that moved or changed.
    // A long run of failures from one number on points to an insertion or removal there.
    for (const auto& [index, text] : kQuoted) EXPECT_EQ(texts_en()[index], text) << index;
}

// The same check for the Turkish table, over fewer entries. Both tables share one numbering, so a
// number listed here and above means the same entry in two languages.
TEST(Texts, FixedTurkishTexts) {
    static constexpr Quoted kTurkish[] = {
        {0, "İzin ver"},
        {10, "Tarayıcıda aç"},
        {12, "Kol uzat"},
        {18, "Kolu çek"},
        {25, "gün önce"},
        {26, "sa önce"},
        {27, "dk önce"},
        {28, "az önce"},
        {29, "dün"},
        {36, "Ad"},
        {38, "Ad"},
        {41, "ile oturum kapanacak."},
        {42, "Kolu çekeyim mi?"},
        {47, "Arka plan servisi yeniden başlatılacak; açık oturumlar kısa süre kopabilir."},
        {48, "Servis yeniden başlatılsın mı?"},
        {55, "Yanıt vermezsen"},
        {56, "sn sonra kol geri çekilir"},
        {59, "Bir kol uzanıyor"},
        {61, "bu bilgisayara bağlanmak istiyor."},
        {65, "Kol yetişmedi"},
        {95, "Henüz bağlantı yok. İlk kolu sen uzat."},
        {101, "kol uzatmak istiyor"},
        {105, "sadece bakıyor"},
        {110, "ile bağlantı koptu."},
        {113, "bağlantı koptu. Yeniden tutunmaya çalışıyorum…"},
        {114, "ile"},
        {121, "Sohbet"},
        {124, "Ayarlar"},
        {125, "Dosyalar"},
        {138, "Sadece izliyorsun"},
        {139, "sadece bakıyorsun"},
        {188, "Dosya"},
        {199, "ile oturum kapatıldı."},
        {200, "Kol sende! Oturum açıldı."},
        {202, "Bu özellik bu sürümde henüz yok."},
        {218, "İstek reddedildi, kol geri çekildi."},
        {222, "Zaten en güncel sürümdesiniz."},
        {223, "Güncelleme kontrolü başarısız oldu. İnternet bağlantını kontrol et."},
        {226, "Güncelleme kurulamadı:"},
        {237, "Yeni sürüm v"},
        {238, "var. İndir ve kur?"},
        {246, "Sadece bak"},
        {256,
         "Karşı taraf parolasız bağlantıyı kabul etmiyor (eski sürüm olabilir ya da kapatmış). "
         "Parolayla bağlanmayı deneyin."},
        {260, "Yönetiyor"},
        {264, "Bu numara kayıtlı değil."},
        {265, "Bu bilgisayar şu an çevrimdışı."},
        {266, "Karşı taraf şu an başka bir oturumda."},
        {267, "Çok fazla deneme; biraz bekleyip yeniden dene."},
        {268, "Parola yanlış. Karşı taraftan güncel parolayı iste."},
        {269, "Karşı taraf izin vermedi."},
        {270, "Yanıt gelmedi."},
        {271, "Sunucuya ulaşılamıyor; internet bağlantını kontrol et."},
        {272, "Sürümler uyuşmuyor olabilir; iki tarafta da Tavro'yu güncelle."},
        {275, "bağlı"},
        {276, "ekranını görüyor"},
        {277, "ekranını yönetiyor"},
        {280, "Yönetiyor"},
        {281, "Sadece bakıyor"},
        {291, "5 hatalı deneme; parola yenilendi."},
    };
    for (const auto& [index, text] : kTurkish) EXPECT_EQ(texts_tr()[index], text) << index;
}

// Guards against merging entries because their English is equal. In each pair the English must
// match; the flag says whether the Turkish must match too.
TEST(Texts, EntriesSharingAnEnglishTextKeepTheirOwnTurkish) {
    const Texts& en = texts_en();
    const Texts& tr = texts_tr();
    struct Pair {
        std::size_t a, b;
        bool same_turkish;
    };
    // 105 and 139 are both "view only" in English, but Turkish has "sadece bakıyor" (he or she is
    // only looking) and "sadece bakıyorsun" (you are only looking). 138, 246 and 281 appear in all
    // three pairings, so their Turkish texts must be three different ones.
    static constexpr Pair kPairs[] = {
        {36, 38, true},    {31, 135, true},   {78, 100, true},   {97, 236, true},
        {121, 187, true},  {260, 280, true},  {105, 139, false}, {125, 188, false},
        {138, 246, false}, {138, 281, false}, {246, 281, false},
    };
    for (const auto& [a, b, same] : kPairs) {
        EXPECT_EQ(en[a], en[b]) << a << " " << b;
        // Works in both directions: a pair marked false fails when its Turkish becomes equal, and
        // a pair marked true fails when the two drift apart.
        EXPECT_EQ(tr[a] == tr[b], same) << a << " " << b;
    }
}

// Composed lines put the variable part in one place for both languages; the Turkish pieces
// are cut so that the same order reads correctly.
TEST(Texts, ComposedLinesReadInBothLanguages) {
    const Texts& en = texts_en();
    const Texts& tr = texts_tr();
    // Holds the composed line as an owned string and the wanted one as a view of a literal. The
    // members `en` and `tr` do not hide the tables of the same name in the initialisers below.
    struct Line {
        std::string en, tr;
        std::string_view want_en, want_tr;
    };
    // The version lines are glued with + because join would put a blank between "v" and the
    // number. In the others the variable part comes at the same place in both languages: 55,
    // "120", 56 gives "… pulled back in 120 s" and "Yanıt vermezsen 120 sn sonra …". That is why
    // 56 is just "s" in English but carries the rest of the sentence in Turkish.
    const Line kLines[] = {
        {join({en[55], "120", en[56]}), join({tr[55], "120", tr[56]}),
         "If you don't answer, the arm is pulled back in 120 s",
         "Yanıt vermezsen 120 sn sonra kol geri çekilir"},
        {join({"Ofis PC", en[41]}), join({"Ofis PC", tr[41]}), "Ofis PC — the session will close.",
         "Ofis PC ile oturum kapanacak."},
        {std::string(en[237]) + "0.6.0 " + std::string(en[238]),
         std::string(tr[237]) + "0.6.0 " + std::string(tr[238]),
         "New version v0.6.0 is available. Download and install?",
         "Yeni sürüm v0.6.0 var. İndir ve kur?"},
        {join({"Nermo", en[275]}) + " — " + std::string(en[276]),
         join({"Nermo", tr[275]}) + " — " + std::string(tr[276]),
         "Nermo connected — is viewing your screen", "Nermo bağlı — ekranını görüyor"},
        {join({"Ofis PC", en[114], en[113]}), join({"Ofis PC", tr[114], tr[113]}),
         "Ofis PC — connection lost. Trying to regrip…",
         "Ofis PC ile bağlantı koptu. Yeniden tutunmaya çalışıyorum…"},
        {join({"3", en[26]}), join({"3", tr[26]}), "3 h ago", "3 sa önce"},
    };
    // Both languages are checked for each line, so a piece recut in one language alone shows up
    // beside its counterpart.
    for (const Line& l : kLines) {
        EXPECT_EQ(l.en, l.want_en);
        EXPECT_EQ(l.tr, l.want_tr);
    }
}

TEST(Texts, LanguageChoice) {
    // Compares addresses, not contents: texts_for must hand out the very table, not a copy of it.
    EXPECT_EQ(&texts_for(Lang::En), &texts_en());
    EXPECT_EQ(&texts_for(Lang::Tr), &texts_tr());
    // A value no setting should hold still gets a table: the Turkish default.
    EXPECT_EQ(&texts_for(static_cast<Lang>(7)), &texts_tr());
    // Ties a named constant to the text it must select in both tables. Code that uses the name
    // depends on it as the tests above depend on the number.
    EXPECT_EQ(texts_en()[tx::kReachOut], "Reach out");
    EXPECT_EQ(texts_tr()[tx::kReachOut], "Kol uzat");
}

// The credits name thirteen components, two with their licence, in both languages.
TEST(Texts, CreditsLine) {
    for (const Texts* t : {&texts_en(), &texts_tr()}) {
        // The separator includes the blanks around the dot, so a dot without them does not split,
        // and the parts come out without those blanks.
        const std::vector<std::string_view> parts = split((*t)[197], " · ");
        ASSERT_EQ(parts.size(), 12u) << (*t)[197];
        int with_licence = 0;
        for (std::string_view p : parts) {
            // An empty part would come from a doubled separator or one at either end of the line.
            EXPECT_FALSE(p.empty());
            // A licence is recognised by its opening bracket alone, and such a part must then end
            // with the closing one. back() is fine here even if the check above failed, because a
            // part that contains a bracket is not empty.
            if (p.find('(') != std::string_view::npos) {
                ++with_licence;
                EXPECT_EQ(p.back(), ')') << p;
            }
        }
        EXPECT_EQ(with_licence, 2);
    }
}

// This build runs on a Linux desktop: no entry speaks of Windows parts.
TEST(Texts, NoWindowsTerms) {
    // The search is case-sensitive and matches inside words. "exe " with its blank catches the
    // bare word in mid-sentence, which ".exe" would miss.
    for (const Texts* t : {&texts_en(), &texts_tr()})
        for (std::size_t i = 0; i < kTextCount; ++i)
            for (std::string_view word : {"Windows", ".exe", "exe ", ".dll", "Explorer"})
                EXPECT_EQ((*t)[i].find(word), std::string_view::npos) << i << " " << (*t)[i];
}

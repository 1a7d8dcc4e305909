#include <QStringList>

#include <gtest/gtest.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "app_core/models/pinyin.h"
#include "app_core/models/tests/local_zone.h"

using namespace tessaro;

namespace {

TEST(PinyinTest, FullPinyinAndInitials) {
    struct Case {
        QString text;
        QString full;
        QString initials;
    } cases[] = {
        {"你好世界", "ni hao shi jie", "nhsj"},
        {"阿里巴巴", "a li ba ba", "albb"},
        {"微信 WeChat", "wei xin wechat", "wx wechat"},
        {"中国银行App", "zhong guo yin xing app", "zgyxapp"},
        {"12306铁路", "12306 tie lu", "12306tl"},
        {"绿色", "lv se", "ls"},       // ü is typed v
        {"重庆", "chong qing", "cq"},  // read as one word
        {"重要", "zhong yao", "zy"},
        {"去重庆-出差", "qu chong qing - chu cha", "qcq-cc"},  // the converter's reading
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fullPinyin(c.text), c.full) << c.text.toStdString();
        EXPECT_EQ(pinyinInitials(c.text), c.initials) << c.text.toStdString();
        EXPECT_EQ(pinyinSearchText(c.text), c.full + " " + c.initials);
    }
}

TEST(PinyinTest, TextWithoutChineseHasNoPinyinText) {
    for (const QString& t :
         {QString("GitHub"), QString(""), QString("한국"), QString("ひらがな")}) {
        EXPECT_TRUE(pinyinSearchText(t).isEmpty()) << t.toStdString();
    }
    EXPECT_TRUE(containsCjkIdeograph("x一"));  // U+4E00
    EXPECT_TRUE(containsCjkIdeograph("鿿"));  // U+9FFF
    EXPECT_FALSE(containsCjkIdeograph("㐀"));  // U+3400, outside the search range
}

// Runs of Han characters are converted as a whole; that must give exactly what the converter
// gives, words read in context included.
TEST(PinyinTest, MatchesTheConverterOnWholeRuns) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC; Lower", UTRANS_FORWARD, status));
    ASSERT_TRUE(U_SUCCESS(status));
    QStringList runs = {"重庆银行", "长沙长城", "中华人民共和国", "朝阳区", "音乐乐器", "西安"};
    for (char16_t start = 0x4E00; start < 0x9FFF - 40; start += 997) {
        QString run;
        for (char16_t c = start; c < start + 40; ++c)
            run.append(QChar(c));
        runs << run;
    }
    for (const QString& run : runs) {
        icu::UnicodeString u(reinterpret_cast<const UChar*>(run.utf16()),
                             static_cast<int32_t>(run.size()));
        t->transliterate(u);
        QString expected = QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
        // The converter writes ü as u once its marks are gone; we write v.
        QString ours = fullPinyin(run);
        ours.replace(u'v', u'u');
        expected.replace(u'v', u'u');
        EXPECT_EQ(ours, expected.simplified()) << run.toStdString();
        EXPECT_EQ(fullPinyin(run), fullPinyin(run));  // the remembered answer is the same
    }
    clearPinyinCache();
    EXPECT_EQ(fullPinyin("重庆"), "chong qing");
}

}  // namespace

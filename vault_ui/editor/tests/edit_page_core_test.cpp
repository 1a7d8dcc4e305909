// The editor page against the real core: typing and saving a new item, the three-way question
// before changes are dropped, a save that meets a change made elsewhere, and pictures of the
// editor of every kind for a person to look at (<build>/ui_utils_shots/editor_*.png).

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/smart_paste/smart_paste.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "apps/tessaro/services/item_mapping.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/real_core/core_fixture.h"
#include "testing/ui/typing_probe.h"
#include "vault_ui/editor/attachments_section.h"
#include "vault_ui/editor/editor_draft.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;
using services_test::awaitTask;

class EditPageCore : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        vault = std::make_shared<FfiVaultService>(bridge(), FfiVaultService::Callbacks{},
                                                  platform::systemClock(), false);
        awaitTask(vault->refresh());
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            vaultServiceProvider.overrideWith(
                [this](state::Ref) { return std::static_pointer_cast<VaultService>(vault); }),
            totpServiceProvider.overrideWithValue(
                std::shared_ptr<TotpService>(std::make_shared<FfiTotpService>(bridge()))),
            passwordGeneratorServiceProvider.overrideWithValue(
                std::shared_ptr<PasswordGeneratorService>(
                    std::make_shared<FfiPasswordGeneratorService>(bridge()))),
        });
    }

    ItemEditPage* open(ItemEditPage::Options options) {
        options.onClose = [this] { ++closed; };
        auto* page = new ItemEditPage(*ref, options, win->get());
        page->resize(win->get()->size());
        page->show();
        ui::testing::settle();
        waitUntil([&] { return page->draft().detailLoaded(); });
        ui::testing::settle();
        return page;
    }

    VeltoInput* input(ItemEditPage* page, const char* name) {
        return page->findChild<VeltoInput*>(QString::fromLatin1(name));
    }

    QString seed(const QString& title, const QString& password) {
        VaultItem i{.id = "draft-x", .kind = ItemKind::login, .title = title, .password = password};
        QString id = awaitTask(vault::createItem(mapping::itemToInput(i), std::nullopt)).id;
        awaitTask(vault->refresh());
        return id;
    }

    std::shared_ptr<FfiVaultService> vault;
    std::unique_ptr<state::ProviderContainer> ref;
    std::unique_ptr<ui::testing::UiWindow> win = std::make_unique<ui::testing::UiWindow>(
        AppLocale::en, VeltoTheme::light(), QSize(720, 900));
    int closed = 0;
};

TEST_F(EditPageCore, TypingAndSavingCreatesTheItem) {
    ItemEditPage* page = open({.newKind = ItemKind::login});
    QTest::keyClicks(input(page, "itemEditTitle")->editor(), "  Forum  ");
    QTest::keyClicks(input(page, "itemEditUsername")->editor(), "ann");
    QTest::keyClicks(input(page, "itemEditPassword")->editor(), "s3cret pass");
    const bool saved = awaitTask(page->save());
    ASSERT_TRUE(saved);
    waitUntil([&] { return vault->writesInFlight() == 0; });
    const auto it = std::find_if(vault->state().begin(), vault->state().end(),
                                 [](const VaultItem& i) { return i.title == "Forum"; });
    ASSERT_NE(it, vault->state().end());
    // The list may be replaced while the detail loads: the id is kept, not the iterator.
    const QString id = it->id;
    const auto full = awaitTask(vault->fetchDetail(id));
    EXPECT_EQ(full->username, "ann");
    EXPECT_EQ(full->password, "s3cret pass");
    EXPECT_EQ(ref->read(selectedItemIdProvider), id);
}

// Every text field of the editor of every kind takes real typing, the tag field included (it
// once showed focus and took no text).
TEST_F(EditPageCore, EveryFieldOfEveryKindTakesTyping) {
    for (ItemKind kind : kAllItemKinds) {
        SCOPED_TRACE(itemKindValueName(kind).toStdString());
        ItemEditPage* page = open({.newKind = kind});
        EXPECT_EQ(fakes::fieldsRefusingTyping(page), QStringList{});
        VeltoInput* tag = input(page, "itemEditAddTag");
        ASSERT_NE(tag, nullptr);
        QTest::keyClicks(tag->editor(), "travel");
        EXPECT_EQ(tag->text(), "travel");
        QTest::keyClick(tag->editor(), Qt::Key_Return);
        ui::testing::settle();
        EXPECT_EQ(page->draft().tags, QStringList{"travel"});
        delete page;
    }
}

// Tab walks through the card's fields in their order, the expiry's picker included (the
// buttons beside a field, such as a secret's eye, are stops of their own in between).
TEST_F(EditPageCore, TabMovesThroughEveryFieldOfTheCardInOrder) {
    ItemEditPage* page = open({.newKind = ItemKind::creditCard});
    input(page, "itemEditTitle")->editor()->setFocus();
    QStringList seen;
    for (int i = 0; i < 16 && seen.size() < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ui::testing::settle();
        QWidget* at = QApplication::focusWidget();
        // The focus sits in the editor of an input; name the input (or the picker itself).
        while (at && !at->objectName().startsWith("itemEdit"))
            at = at->parentWidget();
        const QString name = at ? at->objectName() : QStringLiteral("?");
        if (name.startsWith(QLatin1String("itemEditExtra_")) && !seen.contains(name))
            seen << name;
    }
    EXPECT_EQ(seen, (QStringList{"itemEditExtra_cardholder", "itemEditExtra_number",
                                 "itemEditExtra_brand", "itemEditExtra_issuer",
                                 "itemEditExtra_expiry_month", "itemEditExtra_cvv",
                                 "itemEditExtra_pin"}));
}

// A new item shows in the list: the sidebar switches to its category unless it shows every
// item or that category already.
TEST_F(EditPageCore, ANewItemSwitchesTheSidebarToItsCategoryUnlessItIsShown) {
    struct Case {
        SidebarSelection before;
        SidebarSelection after;
    };
    const std::vector<Case> cases = {
        {SidebarSelection::of(SidebarSection::favorites),
         SidebarSelection::categoryOf(ItemKind::login)},
        {SidebarSelection::categoryOf(ItemKind::wifi),
         SidebarSelection::categoryOf(ItemKind::login)},
        {SidebarSelection::of(SidebarSection::all), SidebarSelection::of(SidebarSection::all)},
        {SidebarSelection::categoryOf(ItemKind::login),
         SidebarSelection::categoryOf(ItemKind::login)},
    };
    int n = 0;
    for (const Case& c : cases) {
        ref->set(sidebarSelectionProvider, c.before);
        ItemEditPage* page = open({.newKind = ItemKind::login});
        QTest::keyClicks(input(page, "itemEditTitle")->editor(), QStringLiteral("New %1").arg(++n));
        ASSERT_TRUE(awaitTask(page->save()));
        EXPECT_TRUE(ref->read(sidebarSelectionProvider).sameAs(c.after)) << n;
        delete page;
    }
}

TEST_F(EditPageCore, EscapeWithChangesAsksAndCancelKeepsTheText) {
    const QString id = seed("Mail", "pw");
    ItemEditPage* page = open({.itemId = id, .embedded = true});
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    ui::testing::settle();
    EXPECT_EQ(closed, 1);  // nothing changed: closes at once
    EXPECT_EQ(win->topOverlay(), nullptr);

    page = open({.itemId = id, .embedded = true});
    QTest::keyClicks(input(page, "itemEditTitle")->editor(), " 2");
    page->setFocus();
    QTest::keyClick(page, Qt::Key_Escape);
    ui::testing::settle();
    VeltoOverlay* dialog = win->topOverlay();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);  // Cancel
    ui::testing::settle();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(page->draft().title, "Mail 2");
}

// An editor that is open while the language changes (a routed one outlives the switch) shows
// its header and form in the new language and keeps what was typed.
TEST_F(EditPageCore, TheEditorFollowsALanguageSwitchAndKeepsTheDraft) {
    const QString id = seed("Mail", "pw");
    ItemEditPage* page = open({.itemId = id});
    QTest::keyClicks(input(page, "itemEditTitle")->editor(), " 2");
    EXPECT_EQ(page->findChild<VeltoButton*>("itemEditSave")->label(), "Save changes");
    installAppLocalizations(win->get(), AppLocale::zh);
    waitUntil([&] {
        auto* save = page->findChild<VeltoButton*>("itemEditSave");
        return save && save->label() == QString::fromUtf8("保存更改");
    });
    EXPECT_EQ(page->findChild<VeltoButton*>("itemEditCancel")->label(), QString::fromUtf8("取消"));
    EXPECT_EQ(page->findChild<VeltoLabel*>("itemEditKind")->text(), QString::fromUtf8("登录信息"));
    EXPECT_EQ(input(page, "itemEditTitle")->text(), "Mail 2");
    EXPECT_EQ(page->findChildren<VeltoButton*>("itemEditSave").size(), 1);
}

// In the narrow right pane of a 788-wide window the form fits its pane: a custom field's row
// shortens its type's label instead of pushing the form past the pane's edge.
TEST_F(EditPageCore, TheFormFitsANarrowPane) {
    win = std::make_unique<ui::testing::UiWindow>(AppLocale::en, VeltoTheme::light(),
                                                  QSize(360, 800));
    ItemEditPage* page = open({.newKind = ItemKind::login});
    page->draft().customFields.push_back(
        {"Backup code", "8812-3349", CustomFieldType::concealed, true});
    page->rebuildForm();
    ui::testing::settle();
    auto* scroll = page->findChild<QScrollArea*>("itemEditScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    auto* type = page->findChild<QWidget*>("itemEditCustomType_0");
    ASSERT_NE(type, nullptr);
    EXPECT_LE(type->mapTo(scroll->viewport(), QPoint(type->width(), 0)).x(),
              scroll->viewport()->width());
    // The field's name stays whole; the type's label gives up its room first.
    auto* name = page->findChild<VeltoInput*>("itemEditCustomLabel_0");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->lineEdit(), nullptr);
    EXPECT_GE(name->lineEdit()->width(),
              QFontMetrics(name->lineEdit()->font()).horizontalAdvance("Backup code"));
    EXPECT_LE(name->mapTo(type->parentWidget(), QPoint(name->width(), 0)).x(), type->x());
}

// Custom-field rows of a hidden and a plain type line up their type pickers and their move and
// delete buttons, and a name longer than its room shows its beginning.
TEST_F(EditPageCore, CustomFieldRowsLineUpWhateverTheirType) {
    win = std::make_unique<ui::testing::UiWindow>(AppLocale::en, VeltoTheme::light(),
                                                  QSize(360, 800));
    ItemEditPage* page = open({.newKind = ItemKind::login});
    page->draft().customFields.push_back(
        {"Recovery email", "ann@example.com", CustomFieldType::email, false});
    page->draft().customFields.push_back(
        {"Backup code of the team account", "8812-3349", CustomFieldType::concealed, true});
    page->rebuildForm();
    ui::testing::settle();
    const auto right = [&](const char* name, int row) {
        auto* w = page->findChild<QWidget*>(QString::fromLatin1(name).arg(row));
        EXPECT_NE(w, nullptr) << name << row;
        return w ? w->mapTo(page, QPoint(w->width(), 0)).x() : -1;
    };
    for (const char* name : {"itemEditCustomType_%1", "itemEditCustomUp_%1",
                             "itemEditCustomDown_%1", "itemEditCustomRemove_%1"})
        EXPECT_EQ(right(name, 0), right(name, 1)) << name;
    auto* label = page->findChild<VeltoInput*>("itemEditCustomLabel_1");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->lineEdit(), nullptr);
    EXPECT_EQ(label->lineEdit()->cursorPosition(), 0);
    EXPECT_NE(page->findChild<QWidget*>("itemEditCustomEye_1"), nullptr);
}

TEST_F(EditPageCore, SmartPasteHandOverAndPastedText) {
    // A prefill for a login waits while another kind's editor opens, then fills the login.
    ref->set(pendingSmartPastePrefillProvider,
             std::optional<SmartPastePrefill>(SmartPastePrefill{"Forum", std::nullopt, "ann", "pw",
                                                                std::nullopt, std::nullopt}));
    ItemEditPage* note = open({.newKind = ItemKind::secureNote});
    EXPECT_TRUE(ref->read(pendingSmartPastePrefillProvider).has_value());
    delete note;
    ItemEditPage* page = open({.newKind = ItemKind::login});
    EXPECT_FALSE(ref->read(pendingSmartPastePrefillProvider).has_value());
    EXPECT_EQ(input(page, "itemEditUsername")->text(), "ann");
    EXPECT_EQ(input(page, "itemEditTitle")->text(), "Forum");
    auto* hint = page->findChild<QWidget*>("itemEditNoUrlHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    QTest::keyClicks(input(page, "itemEditWebsite")->editor(), "forum.example");
    EXPECT_FALSE(hint->isVisible());
    delete page;

    // Text of several values pasted into the user name of a new login fills the cells; the
    // field that held it keeps only the group's user name.
    page = open({.newKind = ItemKind::login});
    input(page, "itemEditUsername")->setText("https://shop.example\npassword: hunter22x");
    ui::testing::settle();
    EXPECT_EQ(page->draft().website, "https://shop.example");
    EXPECT_EQ(page->draft().password, "hunter22x");
    EXPECT_TRUE(page->draft().username.isEmpty());
    // Short text, or an existing item, never starts it.
    page->draft().website.clear();
    input(page, "itemEditTitle")->setText("https://a.b\npw:1");
    EXPECT_TRUE(page->draft().website.isEmpty());
}

TEST_F(EditPageCore, ASaveThatMeetsAnotherChangeShowsTheConflictAndKeepsBoth) {
    const QString id = seed("Bank", "old");
    ItemEditPage* page = open({.itemId = id});
    input(page, "itemEditPassword")->setText("mine");
    VaultItem other = *awaitTask(vault->fetchDetail(id));
    other.notes = "from the command line";
    awaitTask(vault::updateItem(id, static_cast<uint32_t>(other.version),
                                mapping::itemToInput(other), std::nullopt));

    EXPECT_FALSE(awaitTask(page->save()));
    ui::testing::settle();
    auto* error = page->findChild<QWidget*>("itemEditSaveError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(page->draft().password, "mine");
    EXPECT_EQ(page->draft().notes, "from the command line");
    EXPECT_EQ(input(page, "itemEditNotes")->text(), "from the command line");
    EXPECT_TRUE(awaitTask(page->save()));
    waitUntil([&] { return vault->writesInFlight() == 0; });
    const auto after = awaitTask(vault->fetchDetail(id));
    EXPECT_EQ(after->password, "mine");
    EXPECT_EQ(after->notes, "from the command line");
}

TEST_F(EditPageCore, PicturesOfEveryKind) {
    const QString dir = ui::testing::shotsFolder();
    for (AppLocale locale : {AppLocale::en, AppLocale::zh}) {
        win =
            std::make_unique<ui::testing::UiWindow>(locale, VeltoTheme::light(), QSize(720, 1400));
        for (ItemKind kind : kAllItemKinds) {
            auto* page = open({.newKind = kind});
            page->draft().customFields.push_back({"PIN", "1234", CustomFieldType::password, true});
            page->draft().addTag("work");
            page->draft().reminder.chooseKind(ReminderKind::expiry, QDate::currentDate());
            page->rebuildForm();
            ui::testing::settle();
            const QString name =
                QStringLiteral("%1/editor_%2_%3.png")
                    .arg(dir, itemKindValueName(kind), locale == AppLocale::en ? "en" : "zh");
            EXPECT_TRUE(page->grab().save(name)) << name.toStdString();
            delete page;
        }
    }
}

}  // namespace

namespace {

class FakeSaveDialog final : public tessaro::ui::FileSaveDialog {
public:
    std::optional<QString> answer;
    QStringList suggested;
    QCoro::Task<std::optional<QString>> ask(QString name,
                                            QList<tessaro::ui::FileTypeGroup>) override {
        suggested << name;
        co_return std::optional<QString>(answer);
    }
};

QByteArray threePagePdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            writer.newPage();
        p.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
    p.end();
    return bytes;
}

}  // namespace

TEST_F(EditPageCore, AttachmentsAddPreviewDownloadAndDelete) {
    const QString id = seed("Docs", "pw");
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QString chosen = write("notes.txt", QByteArray("caf\xc3\xa9 \xff end"));
    setAnyFileChooser([&chosen](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(chosen);
    });
    auto dialog = std::make_shared<FakeSaveDialog>();
    setFileSaveDialog(dialog);

    ItemEditPage* page = open({.itemId = id});
    auto* section = page->findChild<AttachmentsSection*>();
    ASSERT_NE(section, nullptr);
    awaitTask(section->addFile());
    chosen = write("report.pdf", threePagePdf());
    awaitTask(section->addFile());
    EXPECT_FALSE(section->error().has_value()) << section->error().value_or("").toStdString();
    const VaultItem stored = *awaitTask(vault->fetchDetail(id));
    ASSERT_EQ(stored.attachments.size(), 2);
    EXPECT_EQ(stored.attachments[0].mimeType, "text/plain");

    // Text with a broken byte shows the replacement mark.
    section->preview(stored.attachments[0]);
    waitUntil(
        [&] { return win->get()->findChild<QPlainTextEdit*>("attachmentPreviewText") != nullptr; });
    auto* text = win->get()->findChild<QPlainTextEdit*>("attachmentPreviewText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), QString("café \uFFFD end"));
    QTest::keyClick(win->topOverlay()->card(), Qt::Key_Escape);
    ui::testing::settle();
    EXPECT_EQ(win->topOverlay(), nullptr);

    // A three-page PDF: Right three times ends on the last page.
    section->preview(stored.attachments[1]);
    waitUntil([&] { return win->get()->findChild<QWidget*>("attachmentPreviewImage") != nullptr; });
    QWidget* card = win->topOverlay()->card();
    auto* pageText = card->findChild<VeltoLabel*>("attachmentPreviewPageText");
    ASSERT_NE(pageText, nullptr);
    EXPECT_EQ(pageText->text(), "1 / 3");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(card, Qt::Key_Right);
    EXPECT_EQ(pageText->text(), "3 / 3");
    ui::testing::settle();
    card->grab().save(ui::testing::shotsFolder() + "/attachment_preview_pdf.png");
    win->topOverlay()->dismiss();
    ui::testing::settle();

    // Saving goes through the dialog; cancelling writes nothing.
    dialog->answer = dir.filePath("copy.txt");
    awaitTask(section->download(stored.attachments[0]));
    QFile copy(dir.filePath("copy.txt"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("caf\xc3\xa9 \xff end"));
    dialog->answer.reset();
    awaitTask(section->download(stored.attachments[1]));
    EXPECT_FALSE(QFile::exists(dir.filePath("report.pdf.copy")));
    EXPECT_EQ(dialog->suggested, (QStringList{"notes.txt", "report.pdf"}));

    // A file over the limit is refused with the sentence under the list.
    QFile big(dir.filePath("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(kMaxAttachmentBytes + 1));
    big.close();
    chosen = big.fileName();
    awaitTask(section->addFile());
    EXPECT_EQ(section->error(),
              "File too large (>50 MiB) — chunked encryption is not supported in Phase 1");
    EXPECT_EQ(awaitTask(vault->fetchDetail(id))->attachments.size(), 2);

    setAnyFileChooser({});
    setFileSaveDialog(nullptr);
}

// The preview of a PDF page zooms with the wheel about the pointer, up to eight times; a zoomed
// page pans with a drag; a double click and the 0 key go back to the fitted page.
TEST_F(EditPageCore, ThePreviewZoomsAboutThePointerPansAndGoesBackToFit) {
    const QString id = seed("Docs", "pw");
    QTemporaryDir dir;
    QFile pdf(dir.filePath("report.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(threePagePdf());
    pdf.close();
    setAnyFileChooser([&pdf](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(pdf.fileName());
    });
    ItemEditPage* page = open({.itemId = id});
    auto* section = page->findChild<AttachmentsSection*>();
    ASSERT_NE(section, nullptr);
    awaitTask(section->addFile());
    setAnyFileChooser({});
    const VaultItem stored = *awaitTask(vault->fetchDetail(id));
    ASSERT_EQ(stored.attachments.size(), 1);
    section->preview(stored.attachments[0]);
    QWidget* view = nullptr;
    waitUntil([&] {
        view = win->get()->findChild<QWidget*>("attachmentPreviewImage");
        return view && view->property("shownRect").isValid();
    });
    ASSERT_TRUE(view && view->property("shownRect").isValid());
    const auto zoom = [&] { return view->property("zoom").toDouble(); };
    const auto shown = [&] { return view->property("shownRect").toRectF(); };
    const QRectF fit = shown();
    EXPECT_DOUBLE_EQ(zoom(), 1);
    EXPECT_TRUE(QRectF(view->rect()).contains(fit.adjusted(1, 1, -1, -1)));

    const auto wheel = [&](QPointF at, int steps) {
        QWheelEvent e(at, view->mapToGlobal(at), {}, {0, 120 * steps}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &e);
    };
    // The fitted page fills the view along one side, its height or its width: along that side
    // a zoomed page covers the view, and the point of the page under the pointer stays under it.
    const bool tall = fit.height() >= view->height() - 1;
    const auto along = [tall](QPointF p) { return tall ? p.y() : p.x(); };
    const auto start = [tall](const QRectF& r) { return tall ? r.top() : r.left(); };
    const auto length = [tall](const QRectF& r) { return tall ? r.height() : r.width(); };
    const qreal side = tall ? view->height() : view->width();
    const QPointF at(view->width() / 4.0, view->height() / 4.0);
    const qreal onPage = (along(at) - start(fit)) / length(fit);
    wheel(at, 1);
    EXPECT_DOUBLE_EQ(zoom(), 1.25);
    EXPECT_NEAR(length(shown()), length(fit) * 1.25, 0.5);
    EXPECT_NEAR(start(shown()) + onPage * length(shown()), along(at), 0.5);
    wheel(at, 20);
    EXPECT_DOUBLE_EQ(zoom(), 8);
    EXPECT_NEAR(length(shown()), length(fit) * 8, 0.5);
    // However far it goes, a zoomed page leaves no gap at either end of that side.
    EXPECT_LE(start(shown()), 0);
    EXPECT_GE(start(shown()) + length(shown()), side);

    // Back to the fitted page, then zoomed about the middle with the keys; a drag pans it.
    QTest::keyClick(view, Qt::Key_0);
    EXPECT_DOUBLE_EQ(zoom(), 1);
    EXPECT_EQ(shown(), fit);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_NEAR(zoom(), 1.25 * 1.25 * 1.25, 1e-9);
    const QRectF before = shown();
    const QPointF from(view->width() / 2.0, view->height() / 2.0);
    const auto mouse = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
        QMouseEvent e(type, pos, view->mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    const QPointF to = from + (tall ? QPointF(0, 40) : QPointF(40, 0));
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_NEAR(start(shown()), start(before) + 40, 0.5);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_NEAR(zoom(), 1.25 * 1.25, 1e-9);

    // A double click goes back to the fitted page; another takes a closer look again.
    QTest::mouseDClick(view, Qt::LeftButton, {}, from.toPoint());
    EXPECT_DOUBLE_EQ(zoom(), 1);
    EXPECT_EQ(shown(), fit);
    QTest::mouseDClick(view, Qt::LeftButton, {}, from.toPoint());
    EXPECT_DOUBLE_EQ(zoom(), 2.5);
    win->topOverlay()->dismiss();
    ui::testing::settle();
}

// .env text handed over by Smart Paste: a new project takes the variables as values shared by
// all stages, says how many it recognised, counts as changed, and stores them with the three
// stages of a new project; an editor of another kind leaves the prefill waiting.
TEST_F(EditPageCore, AProjectPrefillFromDotEnvTextIsStoredSharedByAllStages) {
    const auto env = parseDotEnv("API_KEY=sk_live_123456789abcdef\nDB_HOST=db.internal\n");
    ASSERT_TRUE(env.has_value());
    ref->set(pendingSmartPasteProjectPrefillProvider, env);
    ItemEditPage* login = open({.newKind = ItemKind::login});
    EXPECT_TRUE(ref->read(pendingSmartPasteProjectPrefillProvider).has_value());
    delete login;

    ItemEditPage* page = open({.newKind = ItemKind::project});
    EXPECT_FALSE(ref->read(pendingSmartPasteProjectPrefillProvider).has_value());
    ToastBody* toast = ToastHost::of(win->get())->current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(),
              "2 variables recognized, placed in \"shared by all environments\"; "
              "switch environment above to scope them");
    EXPECT_TRUE(page->draft().isDirty());
    QTest::keyClicks(input(page, "itemEditTitle")->editor(), "Shop");
    ASSERT_TRUE(awaitTask(page->save()));
    waitUntil([&] { return vault->writesInFlight() == 0; });
    const auto it = std::find_if(vault->state().begin(), vault->state().end(),
                                 [](const VaultItem& i) { return i.title == "Shop"; });
    ASSERT_NE(it, vault->state().end());
    const auto full = awaitTask(vault->fetchDetail(it->id));
    ASSERT_TRUE(full->project.has_value());
    QStringList stages;
    for (const auto& e : full->project->environments)
        stages << e.name;
    EXPECT_EQ(stages, QStringList({"development", "staging", "production"}));
    ASSERT_EQ(full->project->variables.size(), 2);
    EXPECT_EQ(full->project->variables[0].key, "API_KEY");
    ASSERT_EQ(full->project->variables[0].values.size(), 1);
    EXPECT_FALSE(full->project->variables[0].values[0].stage.has_value());
    EXPECT_EQ(full->project->variables[0].values[0].value, "sk_live_123456789abcdef");
    EXPECT_EQ(full->project->variables[1].values[0].value, "db.internal");
}

// Pasting a variable that the project has updates its value in that scope only.
TEST(ProjectVariablesFromEnv, ASameNamedVariableTakesTheValueInItsScope) {
    ProjectData data;
    data.variables.push_back(
        {"TOKEN", false, std::nullopt, {{"production", "old-prod", std::nullopt, std::nullopt}}});
    const QList<SmartPasteEnvVar> vars = {
        {"TOKEN", "shared-1", true}, {"", "ignored", false}, {"PORT", "8080", false}};
    EXPECT_EQ(addVariablesFromEnv(data, vars, std::nullopt), 2);
    ASSERT_EQ(data.variables.size(), 2);
    EXPECT_TRUE(data.variables[0].secret);
    ASSERT_EQ(data.variables[0].values.size(), 2);
    EXPECT_EQ(data.variables[0].values[0].value, "old-prod");
    EXPECT_EQ(data.variables[0].values[1].value, "shared-1");
    EXPECT_EQ(addVariablesFromEnv(data, {{"TOKEN", "prod-2", false}}, QStringLiteral("production")),
              1);
    EXPECT_EQ(data.variables[0].values[0].value, "prod-2");
    EXPECT_EQ(data.variables[0].values.size(), 2);
}

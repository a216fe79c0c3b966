import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

// The root of the interface inside the host's window: picks the theme, shows the main screen
// and everything opened on top of it, and draws the bottom notice.
Item {
    id: root
    anchors.fill: parent

    // What the desktop prefers, followed while the program runs.
    readonly property bool systemDark: SystemAppearance.dark

    Binding {
        target: AppTheme
        property: "dark"
        value: ThemeSetting.themeMode === ThemeSetting.Dark
            || (ThemeSetting.themeMode === ThemeSetting.System && root.systemDark)
    }

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.windowBackground
    Material.foreground: AppTheme.text

    // Popups are drawn on the window's overlay, outside this item, and take their Material
    // settings from the window: without these the drop-down lists and dialogs fall back to the
    // light theme and the style's pink accent.
    readonly property QtObject windowMaterial: root.Window.window ? root.Window.window.Material : null
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "theme"; value: root.Material.theme }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "primary"; value: AppTheme.primary }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "accent"; value: AppTheme.primary }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "foreground"; value: AppTheme.text }
    Binding { target: root.windowMaterial; when: root.windowMaterial !== null; property: "background"; value: AppTheme.popupBackground }

    // The toolkit's own file dialog is drawn from a palette: the theme's colours, as they end up
    // (not mid-animation).
    Binding {
        target: FileDialogSupport
        property: "colours"
        value: ({
            window: AppTheme.current.dialogBackground,
            light: AppTheme.current.dialogBackground,
            midlight: AppTheme.current.inputFill,
            base: AppTheme.current.inputFill,
            button: AppTheme.current.textSecondary,
            dark: AppTheme.current.dialogOutline,
            mid: AppTheme.current.divider,
            shadow: "#000000",
            text: AppTheme.current.text,
            windowText: AppTheme.current.text,
            buttonText: AppTheme.current.text,
            placeholderText: AppTheme.current.textSecondary,
            highlight: AppTheme.current.primary,
            highlightedText: AppTheme.current.text
        })
    }

    // Smaller, the header, the tabs and the dialogs no longer fit.
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "minimumWidth"
        value: AppTheme.minWindowWidth
    }
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "minimumHeight"
        value: AppTheme.minWindowHeight
    }

    // The window behind every page follows the theme too.
    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "color"
        value: AppTheme.windowBackground
    }

    StackView {
        id: pages
        anchors.fill: parent
        initialItem: MainScreen {}
        Component.onCompleted: Navigation.stack = pages
    }

    // Enter presses buttons, the focus comes back when a popup closes, and it never rests on
    // nothing while a page is shown (Escape on a page needs the focus inside it).
    KeyboardSupport {
        id: keyboard
        window: root.Window.window
        fallbackItem: pages.currentItem
    }

    // The one ring around whichever control got the focus from the keyboard; a child of that
    // control, so it moves, clips and hides with it. Text fields show their focus themselves, and
    // lists draw it on their current row.
    FocusRing {
        readonly property Item target: root.Window.activeFocusItem
        readonly property bool keyboardFocus: keyboard.showsKeyboardFocus(target)
        parent: keyboardFocus ? target : root
        shown: keyboardFocus
        radius: keyboardFocus ? keyboard.backgroundRadius(target, 8 - gap) + gap : 8
        // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
        onTargetChanged: if (keyboardFocus) Qt.callLater(root.revealFocus) // qmllint disable type
    }

    // Scrolls every flickable around the focused control so that the control shows.
    function revealFocus() {
        const item = root.Window.activeFocusItem
        if (!item)
            return
        for (let p = item.parent; p; p = p.parent) {
            if (p.contentY === undefined || p.contentItem === undefined || p.contentHeight === undefined)
                continue
            const top = item.mapToItem(p.contentItem, 0, 0).y
            const margin = 8
            if (top - margin < p.contentY)
                p.contentY = Math.max(p.originY, top - margin)
            else if (top + item.height + margin > p.contentY + p.height)
                p.contentY = Math.min(p.originY + Math.max(0, p.contentHeight - p.height), top + item.height + margin - p.height)
        }
    }

    // Asks what to do with a database file that cannot be trusted; nothing is written meanwhile.
    StorageProblemDialog {
        guard: StorageGuard
    }

    // On the window's overlay, so that a notice shows above dialogs too (a share from the picture
    // viewer), and above the current page's footer.
    BottomNotice {
        parent: root.Window.window ? root.Window.window.Overlay.overlay as Item : root
        // Pages with a footer are Pages; the others have none. (Qt 6.4 cannot cast an item to a
        // Controls type, so the page is asked by name.)
        function footerOf(page) { return page && page.footer ? page.footer : null }
        readonly property Item footer: footerOf(pages.currentItem)
        clearance: footer && footer.visible ? footer.height : 0
    }
}

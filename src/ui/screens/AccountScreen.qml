import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The account tab: without an account, what the program is and Create / Restore; with one, the
// address, avatar, QR code and keys, backup and delete behind the protection group, and always
// the settings (language, theme, terms) and the program's name and build. `isActive` is true
// exactly while the tab is selected. The account's life cycle runs in AccountActions; the screen
// shows its results.
Item {
    id: screen
    property bool isActive: false
    // The state holders the screen works on (tests hand in their own).
    property AccountSteps accountSteps: AccountSteps
    property ContactGroups groups: ContactGroups
    property Language language: Language
    property ThemeSetting themeSetting: ThemeSetting
    property SecurityService security: SecurityService
    // How the client reaches its servers (tests hand in their own).
    property ConnectionSettings connection: ConnectionSettings
    // The account's sums in units, as the header shows them (tests hand in their own); the delete
    // confirmation states them.
    // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
    property real balance: SyncStatus.balance // qmllint disable type
    // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
    property real payableBalance: SyncStatus.payableBalance // qmllint disable type

    readonly property alias actions: actions
    // The dialogs, for the screenshot tour and tests.
    readonly property alias pinDialog: pinDialog
    readonly property alias backupPasswordDialog: backupPasswordDialog
    readonly property alias backupDialog: backupDialog
    readonly property alias restoreDialog: restoreDialog
    readonly property alias deleteDialog: deleteDialog
    readonly property alias replaceKeyDialog: replaceKeyDialog
    readonly property alias qrDialog: qrDialog
    readonly property alias connectionDialog: connectionDialog
    readonly property bool isCreating: actions.creating
    readonly property bool hasAccount: actions.hasAccount

    readonly property string lockText: I18n.tr("unlock_backup_delete") + " (" + I18n.tr("current_group")
        // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
        + ": " + (groups ? groups.groupId : 0) + ")" // qmllint disable type

    AccountActions {
        id: actions
        security: screen.security
        accountSteps: screen.accountSteps
        groups: screen.groups
        language: screen.language
        onAccountCreated: {
            if (screen.isActive)
                screen._askProtectionNumber()
        }
        onCreationFailed: message => {
            if (screen.isActive)
                Notices.show(message)
        }
    }

    // The prompt for the protection number after creating an account and when the tab opens
    // without one; 0 or blank sets nothing.
    function _askProtectionNumber() {
        pinDialog.purpose = "protect"
        pinDialog.show(I18n.tr("set_backup_passcode_prompt"), "", 0)
    }

    function _checkAndPromptBackupPasscode() {
        if (!isActive || !actions.protectionPromptDue() || pinDialog.opened)
            return
        _askProtectionNumber()
    }

    function _handleCreateAccount() {
        // The account stored here only waits for its keyring: refused, with the reason.
        if (actions.waitingForKeyring) {
            actions.createAccount(false)
            return
        }
        if (actions.storedKeyUnreadable) {
            replaceKeyDialog.open()
            return
        }
        actions.createAccount(false)
    }

    function _handleRestore() {
        if (actions.waitingForKeyring) {
            Notices.show(I18n.tr("keyring_refuses_replace"))
            return
        }
        restoreDialog.open()
    }

    function _handleBackup() {
        backupPasswordDialog.open()
    }

    function _onBackupPassword(password) {
        const result = actions.backup(password)
        if (result.outcome === "empty")
            return
        if (result.outcome === "failed") {
            Notices.show(result.message)
            return
        }
        if (!isActive)
            return
        Notices.show("\u2714 " + I18n.tr("backup_copied"))
        backupDialog.backupText = result.backup
        backupDialog.open()
    }

    function _onRestoreRequested(backupText, password) {
        const error = actions.restore(backupText, password)
        if (error.length > 0) {
            Notices.show(error)
            return
        }
        restoreDialog.finish()
        if (isActive)
            Notices.show(I18n.tr("congratulations_account"))
    }

    function _handleDeleteAccount() {
        deleteDialog.open()
    }

    function _showQrDialog(address) {
        qrDialog.address = address
        qrDialog.open()
    }

    function _unlock() {
        pinDialog.purpose = "unlock"
        pinDialog.show(I18n.tr("change_group"), I18n.tr("changed_to_group_title"), 0)
    }

    function _copyAddress() {
        Clipboard.setText(actions.address)
        Notices.showShort(I18n.tr("address_copied"))
    }

    // Opening the tab asks for the protection number once the frame is up.
    function _promptOnceShown() {
        // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
        if (isActive) Qt.callLater(screen._checkAndPromptBackupPasscode) // qmllint disable type
    }
    onIsActiveChanged: _promptOnceShown()
    Component.onCompleted: _promptOnceShown()

    // The pages the tab opens on top of the main screen.
    Component { id: aboutPage; AboutScreen {} }
    Component { id: termsPage; TermsScreen {} }

    PinDialog {
        id: pinDialog
        property string purpose
        onFinished: result => {
            if (result === null || result === undefined)
                return
            if (purpose === "unlock")
                actions.switchGroup(result)
            else
                actions.setProtectionGroup(result)
        }
    }
    BackupPasswordDialog {
        id: backupPasswordDialog
        onPasswordEntered: password => screen._onBackupPassword(password)
    }
    BackupDialog { id: backupDialog }
    RestoreDialog {
        id: restoreDialog
        onRestoreRequested: (backupText, password) => screen._onRestoreRequested(backupText, password)
    }
    AccountDeleteDialog {
        id: deleteDialog
        balance: screen.balance
        payableBalance: screen.payableBalance
        backupMade: screen.accountSteps ? screen.accountSteps.backupMade : false
        onConfirmed: actions.deleteAccount()
        onBackupRequested: screen._handleBackup()
    }
    AccountReplaceKeyDialog {
        id: replaceKeyDialog
        onConfirmed: actions.createAccount(true)
    }
    AccountQrDialog { id: qrDialog }
    AccountConnectionDialog {
        id: connectionDialog
        settings: screen.connection
    }

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        color: AppTheme.appBarBackground
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            Label {
                Layout.fillWidth: true
                text: I18n.tr("account")
                color: AppTheme.appBarText
                font.pixelSize: AppTheme.appBarTitleSize
                font.weight: Font.DemiBold
            }
            IconButton {
                objectName: "aboutButton"
                glyph: AccountIcons.info
                label: I18n.tr("about")
                iconColor: AppTheme.appBarText
                onClicked: Navigation.push(aboutPage)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
        }
    }

    Flickable {
        id: page
        objectName: "accountPage"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(16, (page.width - width) / 2)
            y: 24
            width: Math.min(page.width - 32, 720)
            spacing: 16

            // No account: what to do, and Create / Restore.
            Card {
                objectName: "noAccountCard"
                visible: !screen.hasAccount
                Layout.fillWidth: true
                implicitHeight: noAccount.implicitHeight + 48
                ColumnLayout {
                    id: noAccount
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 16
                    MaterialIcon {
                        Layout.alignment: Qt.AlignHCenter
                        glyph: AccountIcons.accountCircle
                        size: 72
                        color: AppTheme.primary
                    }
                    // The account is stored but its keyring is locked or silent: say so, and retry.
                    Label {
                        objectName: "keyringLockedTitle"
                        visible: actions.waitingForKeyring
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: actions.keyringLocked ? I18n.tr("keyring_locked") : I18n.tr("keyring_no_answer")
                        color: AppTheme.text
                        font.pixelSize: AppTheme.bodySize + 2
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "keyringLockedDetail"
                        visible: actions.waitingForKeyring
                        Layout.fillWidth: true
                        text: actions.keyringLocked ? I18n.tr("keyring_locked_detail") : I18n.tr("keyring_no_answer_detail")
                        color: AppTheme.textSecondary
                        font.pixelSize: 13
                        lineHeight: 1.4
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "keyringUnlockWaiting"
                        visible: actions.waitingForKeyring && actions.unlockPending
                        Layout.alignment: Qt.AlignHCenter
                        text: I18n.tr("keyring_unlock_waiting")
                        color: AppTheme.textSecondary
                        font.pixelSize: AppTheme.smallSize + 1
                    }
                    Button {
                        objectName: "keyringRetryButton"
                        visible: actions.waitingForKeyring
                        enabled: !actions.unlockPending
                        Layout.fillWidth: true
                        highlighted: true
                        text: I18n.tr("keyring_retry")
                        contentItem: AccountButtonContent { glyph: AccountIcons.lock; text: I18n.tr("keyring_retry"); color: AppTheme.buttonText }
                        Material.accent: AppTheme.buttonFill
                        onClicked: actions.retryKeyring()
                    }
                    // A stored key that cannot be opened: say so, and how to get the account back.
                    Rectangle {
                        objectName: "unreadableKeyNote"
                        visible: actions.storedKeyUnreadable && !actions.waitingForKeyring
                        Layout.fillWidth: true
                        implicitHeight: unreadableRow.implicitHeight + 24
                        radius: AppTheme.inputRadius
                        color: AppTheme.warningBackground
                        RowLayout {
                            id: unreadableRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 10
                            MaterialIcon {
                                Layout.alignment: Qt.AlignTop
                                glyph: AccountIcons.warning
                                size: 20
                                color: AppTheme.warningText
                            }
                            Label {
                                Layout.fillWidth: true
                                text: I18n.tr("stored_key_unreadable")
                                color: AppTheme.warningText
                                font.pixelSize: AppTheme.smallSize + 1
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    Label {
                        objectName: "helpText"
                        visible: !actions.waitingForKeyring
                        Layout.fillWidth: true
                        text: I18n.tr("help_account")
                        color: AppTheme.text
                        font.pixelSize: 13
                        lineHeight: 1.5
                        wrapMode: Text.Wrap
                    }
                    BusyIndicator {
                        objectName: "createSpinner"
                        Layout.alignment: Qt.AlignHCenter
                        visible: screen.isCreating
                        running: visible
                    }
                    // Not while the stored account waits for its keyring: nothing may replace it.
                    RowLayout {
                        visible: !screen.isCreating && !actions.waitingForKeyring
                        Layout.fillWidth: true
                        spacing: 12
                        Button {
                            objectName: "createButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            highlighted: true
                            text: I18n.tr("create")
                            contentItem: AccountButtonContent { glyph: AccountIcons.add; text: I18n.tr("create"); color: AppTheme.buttonText }
                            Material.accent: AppTheme.buttonFill
                            onClicked: screen._handleCreateAccount()
                        }
                        Button {
                            objectName: "restoreButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            flat: true
                            text: I18n.tr("restore")
                            contentItem: AccountButtonContent { glyph: AccountIcons.restore; text: I18n.tr("restore"); color: AppTheme.primary }
                            background: AccountOutline {}
                            onClicked: screen._handleRestore()
                        }
                    }
                }
            }

            // With an account.
            Card {
                objectName: "accountCard"
                visible: screen.hasAccount
                Layout.fillWidth: true
                implicitHeight: withAccount.implicitHeight + 48
                ColumnLayout {
                    id: withAccount
                    anchors.fill: parent
                    anchors.margins: 24
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        AvatarWidget {
                            index: actions.avatarIndex
                            size: 60
                            radius: 16
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: I18n.tr("account")
                                color: AppTheme.textSecondary
                                font.pixelSize: AppTheme.smallSize
                            }
                            Label {
                                objectName: "addressText"
                                Layout.fillWidth: true
                                text: actions.address
                                color: AppTheme.text
                                font.pixelSize: AppTheme.bodySize
                                font.bold: true
                                wrapMode: Text.WrapAnywhere
                            }
                        }
                        IconButton {
                            objectName: "qrButton"
                            glyph: AccountIcons.qrCode
                            label: I18n.tr("qr_code")
                            iconColor: AppTheme.primary
                            onClicked: screen._showQrDialog(actions.address)
                        }
                        IconButton {
                            objectName: "copyAddressButton"
                            glyph: AccountIcons.copy
                            label: I18n.tr("copy_address")
                            iconColor: AppTheme.primary
                            onClicked: screen._copyAddress()
                        }
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: AppTheme.divider }

                    Label {
                        text: I18n.tr("publickey")
                        color: AppTheme.text
                        font.bold: true
                        font.pixelSize: AppTheme.bodySize
                    }
                    Label {
                        objectName: "publicKeyLine"
                        Layout.fillWidth: true
                        text: actions.publicKeyBytes + I18n.tr("rsa_key_bytes")
                        color: AppTheme.textSecondary
                        font.pixelSize: AppTheme.smallSize + 1
                    }
                    Label {
                        text: I18n.tr("privatekey")
                        color: AppTheme.text
                        font.bold: true
                        font.pixelSize: AppTheme.bodySize
                    }
                    Label {
                        objectName: "privateKeyLine"
                        Layout.fillWidth: true
                        text: actions.privateKeyPart
                        color: AppTheme.textSecondary
                        font.pixelSize: AppTheme.smallSize + 1
                        font.family: "monospace"
                        wrapMode: Text.WrapAnywhere
                    }
                    Label {
                        objectName: "createTimeLine"
                        // Qt 6.4's qmllint has no type for a qint64 property; QML reads it as a number.
                        visible: actions.createdAt > 0 // qmllint disable type
                        Layout.fillWidth: true
                        text: I18n.tr("create_time") + actions.createdAtText
                        color: AppTheme.textSecondary
                        font.pixelSize: AppTheme.smallSize + 1
                    }
                    // The key lies in the clear on this computer: the user should know.
                    RowLayout {
                        objectName: "keyNotProtectedNote"
                        visible: !actions.keyProtected
                        Layout.fillWidth: true
                        spacing: 8
                        MaterialIcon {
                            Layout.alignment: Qt.AlignTop
                            glyph: AccountIcons.warning
                            size: 18
                            color: AppTheme.pendingConfirmation
                        }
                        Label {
                            Layout.fillWidth: true
                            text: I18n.tr("key_not_protected")
                            color: AppTheme.textSecondary
                            font.pixelSize: AppTheme.smallSize
                            wrapMode: Text.Wrap
                        }
                    }

                    // The protection area.
                    Button {
                        objectName: "setProtectionButton"
                        visible: actions.protection === AccountActions.Unset
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        flat: true
                        text: I18n.tr("set_backup_passcode_prompt")
                        contentItem: AccountButtonContent { glyph: AccountIcons.shield; text: I18n.tr("set_backup_passcode_prompt"); color: AppTheme.primary; wrap: true }
                        background: AccountOutline {}
                        onClicked: screen._askProtectionNumber()
                    }
                    RowLayout {
                        objectName: "backupDeleteRow"
                        visible: actions.protection === AccountActions.Unlocked
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        spacing: 12
                        Button {
                            objectName: "backupButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            highlighted: true
                            text: I18n.tr("backup")
                            contentItem: AccountButtonContent { glyph: AccountIcons.backup; text: I18n.tr("backup"); color: AppTheme.buttonText }
                            Material.accent: AppTheme.buttonFill
                            onClicked: screen._handleBackup()
                        }
                        Button {
                            objectName: "deleteButton"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            flat: true
                            text: I18n.tr("delete")
                            contentItem: AccountButtonContent { glyph: AccountIcons.deleteForever; text: I18n.tr("delete"); color: AppTheme.danger }
                            background: AccountOutline { borderColor: AppTheme.danger }
                            onClicked: screen._handleDeleteAccount()
                        }
                    }
                    Button {
                        objectName: "unlockButton"
                        visible: actions.protection === AccountActions.Locked
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        flat: true
                        text: screen.lockText
                        contentItem: AccountButtonContent { glyph: AccountIcons.lock; text: screen.lockText; color: AppTheme.primary; wrap: true }
                        background: AccountOutline {}
                        onClicked: screen._unlock()
                    }
                }
            }

            // Settings.
            Card {
                objectName: "settingsCard"
                Layout.fillWidth: true
                implicitHeight: settings.implicitHeight + 16
                ColumnLayout {
                    id: settings
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 0
                    AccountSettingRow {
                        glyph: AccountIcons.language
                        text: I18n.tr("language")
                        ChoiceBox {
                            id: languageBox
                            objectName: "languageBox"
                            implicitWidth: 160
                            textRole: "text"
                            valueRole: "code"
                            model: [{ text: "简体中文", code: "zh" }, { text: "English", code: "en" }]
                            currentIndex: screen.language && screen.language.locale === "en" ? 1 : 0
                            onActivated: screen.language.locale = currentValue
                            Accessible.name: I18n.tr("language")
                        }
                    }
                    Rectangle { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; height: 1; color: AppTheme.divider }
                    AccountSettingRow {
                        glyph: AccountIcons.palette
                        text: I18n.tr("theme_mode")
                        ChoiceBox {
                            id: themeBox
                            objectName: "themeBox"
                            implicitWidth: 160
                            textRole: "text"
                            valueRole: "mode"
                            model: [
                                { text: I18n.tr("theme_system"), mode: ThemeSetting.System },
                                { text: I18n.tr("theme_light"), mode: ThemeSetting.Light },
                                { text: I18n.tr("theme_dark"), mode: ThemeSetting.Dark }
                            ]
                            // Found in the model itself, so the box shows the mode from the start
                            // and again after a language change gives it a new model.
                            currentIndex: screen.themeSetting ? model.findIndex(entry => entry.mode === screen.themeSetting.themeMode) : 0
                            onActivated: screen.themeSetting.themeMode = currentValue
                            Accessible.name: I18n.tr("theme_mode")
                        }
                    }
                    Rectangle { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; height: 1; color: AppTheme.divider }
                    NotificationSettings {}
                    Rectangle { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; height: 1; color: AppTheme.divider }
                    AccountSettingRow {
                        objectName: "connectionRow"
                        glyph: AccountIcons.vpnLock
                        text: I18n.tr("connection_setting")
                        clickable: true
                        onClicked: connectionDialog.open()
                        Keys.onReturnPressed: connectionDialog.open()
                        Keys.onEnterPressed: connectionDialog.open()
                        Label {
                            objectName: "connectionValue"
                            text: screen.connection && screen.connection.useProxy
                                ? I18n.tr("connection_socks5_at").arg(screen.connection.proxyEndpoint)
                                : I18n.tr("connection_direct")
                            color: AppTheme.textSecondary
                            font.pixelSize: AppTheme.bodySize
                        }
                        MaterialIcon {
                            glyph: AccountIcons.chevronRight
                            color: AppTheme.textSecondary
                        }
                    }
                    Rectangle { Layout.fillWidth: true; Layout.leftMargin: 16; Layout.rightMargin: 16; height: 1; color: AppTheme.divider }
                    AccountSettingRow {
                        objectName: "termsRow"
                        glyph: AccountIcons.policy
                        text: I18n.tr("terms_of_service")
                        clickable: true
                        onClicked: Navigation.push(termsPage)
                        MaterialIcon {
                            glyph: AccountIcons.chevronRight
                            color: AppTheme.textSecondary
                        }
                    }
                }
            }

            // Footer.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 6
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 42
                    implicitHeight: 42
                    RoundedImage {
                        id: appIcon
                        objectName: "appIcon"
                        anchors.fill: parent
                        source: "qrc:/qt/qml/Ostrel/assets/images/app_icon.png"
                        radius: 10
                        visible: status === RoundedImage.Ready
                    }
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: appIcon.status !== RoundedImage.Ready
                        glyph: AccountIcons.shield
                        size: 36
                        color: AppTheme.primary
                    }
                }
                Label {
                    objectName: "versionLine"
                    Layout.alignment: Qt.AlignHCenter
                    text: I18n.tr("app_name") + " v1.0.0 (3ae0e26)"
                    color: AppTheme.text
                    font.bold: true
                    font.pixelSize: AppTheme.bodySize
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: I18n.tr("build_date") + ": 2026-08-19 11:12"
                    color: AppTheme.textSecondary
                    opacity: 0.8
                    font.pixelSize: AppTheme.smallSize
                }
            }
        }
    }
}

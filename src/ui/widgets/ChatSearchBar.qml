import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The search bar of a chat page, under its title bar: the words to find, where the shown match
// stands ("2 of 7"), how far a long history has been searched, and buttons to step to the next
// older or newer match, to stop and to close. Enter and F3 step to the next older match,
// Shift+Enter and Shift+F3 to the next newer one; Escape stops a running search, and closes the
// bar when none runs. The shown match is scrolled into `view` once its row is loaded (the search
// loads older pages for it).
Rectangle {
    id: bar
    objectName: "chatSearchBar"

    property ChatSearch search: null
    // The chat's message list, where the shown match is brought into view.
    property ListView view: null
    readonly property bool open: _open
    readonly property alias field: field
    readonly property bool running: search !== null && search.running
    readonly property int matchCount: search !== null ? search.count : 0
    // Material Icons code points.
    readonly property string searchGlyph: "\ue8b6"
    readonly property string olderGlyph: "\ue316"
    readonly property string newerGlyph: "\ue313"
    readonly property string stopGlyph: "\ue047"
    readonly property string statusText: {
        if (search === null || search.query === "")
            return ""
        if (search.count > 0)
            return I18n.tr("search_position").arg(search.current + 1).arg(search.count)
        return search.running ? "" : I18n.tr("search_no_results")
    }
    readonly property string progressText: running ? I18n.tr("search_progress").arg(search.progress) : ""

    // The bar closed (by Escape, its button or the page): the page puts the focus back.
    signal closed()

    property bool _open: false

    function show() {
        _open = true
        field.forceActiveFocus()
        field.selectAll()
    }
    // Opens the bar searching for `text`, with the match of the row `txid` shown first.
    function showFor(text, txid) {
        show()
        field.text = text
        if (search !== null)
            search.findAt(text, txid)
    }
    function hide() {
        if (!_open)
            return
        typing.stop()
        _open = false
        if (search !== null)
            search.close()
        field.clear()
        closed()
    }
    // Escape: a running search stops first.
    function handleEscape() {
        if (running)
            search.stop()
        else
            hide()
    }
    // Words typed but not searched yet are searched now instead of stepping.
    function _flushTyping() {
        if (!typing.running)
            return false
        typing.stop()
        search.find(field.text)
        return true
    }
    function older() {
        if (search !== null && !_flushTyping())
            search.next()
    }
    function newer() {
        if (search !== null && !_flushTyping())
            search.previous()
    }
    function _stepKey(event) {
        event.accepted = true
        if (event.modifiers & Qt.ShiftModifier)
            newer()
        else
            older()
    }

    visible: _open
    implicitHeight: _open ? 52 : 0
    color: AppTheme.appBarBackground

    // Searching after a short pause in typing, not at every key.
    Timer {
        id: typing
        interval: 250
        onTriggered: {
            if (bar.search !== null)
                bar.search.find(field.text)
        }
    }

    Shortcut {
        sequence: "F3"
        enabled: bar._open
        onActivated: bar.older()
    }
    Shortcut {
        sequence: "Shift+F3"
        enabled: bar._open
        onActivated: bar.newer()
    }

    // The row is known as soon as the chat has it, before the list has laid it out: the list
    // is moved once it has.
    function _bringIntoView() {
        const row = search !== null ? search.currentRow : -1
        if (row >= 0 && view !== null && row < view.count)
            view.positionViewAtIndex(row, ListView.Center)
    }
    Connections {
        target: bar.search
        function onCurrentRowChanged() {
            // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a method.
            Qt.callLater(bar._bringIntoView) // qmllint disable type
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 4

        TextField {
            id: field
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            placeholderText: I18n.tr("search_placeholder")
            leftPadding: 40
            rightPadding: 12
            topPadding: 0
            bottomPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: AppTheme.bodySize
            color: AppTheme.text
            placeholderTextColor: AppTheme.textSecondary
            selectByMouse: true
            Accessible.name: I18n.tr("search_chat")
            onTextEdited: typing.restart()
            Keys.onReturnPressed: event => bar._stepKey(event)
            Keys.onEnterPressed: event => bar._stepKey(event)
            Keys.onEscapePressed: event => {
                event.accepted = true
                bar.handleEscape()
            }
            background: Rectangle {
                radius: AppTheme.inputRadius
                color: AppTheme.inputFill
                border.width: field.activeFocus ? AppTheme.focusBorderWidth : 0
                border.color: AppTheme.primary
            }
            MaterialIcon {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                glyph: bar.searchGlyph
                size: 20
                color: field.activeFocus ? AppTheme.primary : AppTheme.textSecondary
            }
        }
        Label {
            objectName: "searchProgress"
            visible: text !== ""
            text: bar.progressText
            color: AppTheme.textSecondary
            font.pixelSize: AppTheme.smallSize
        }
        Label {
            objectName: "searchStatus"
            visible: text !== ""
            Layout.leftMargin: 4
            text: bar.statusText
            color: AppTheme.appBarText
            font.pixelSize: AppTheme.smallSize + 1
        }
        IconButton {
            objectName: "searchStopButton"
            // A click leaves the focus in the field, so Enter goes on stepping.
            focusPolicy: Qt.TabFocus
            visible: bar.running
            glyph: bar.stopGlyph
            label: I18n.tr("search_stop")
            onClicked: bar.search.stop()
        }
        IconButton {
            objectName: "searchOlderButton"
            focusPolicy: Qt.TabFocus
            enabled: bar.matchCount > 0 || bar.running
            glyph: bar.olderGlyph
            label: I18n.tr("search_older")
            onClicked: bar.older()
        }
        IconButton {
            objectName: "searchNewerButton"
            focusPolicy: Qt.TabFocus
            enabled: bar.matchCount > 0
            glyph: bar.newerGlyph
            label: I18n.tr("search_newer")
            onClicked: bar.newer()
        }
        IconButton {
            objectName: "searchCloseButton"
            focusPolicy: Qt.TabFocus
            glyph: ChatTheme.close
            label: I18n.tr("search_close")
            onClicked: bar.hide()
        }
    }
}

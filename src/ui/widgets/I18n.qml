pragma Singleton
import QtQuick
import Ostrel

// Texts for bindings: I18n.tr(key) is Language.tr(key) that also re-evaluates when the language
// changes (a binding follows only the properties it reads; Language.strings is one, a method
// call is not).
// Of the module's QML singletons only this one imports the module (for Language): each that does
// loads all the others first, so two of them would wait on each other (a cyclic dependency).
QtObject {
    function tr(key) {
        const text = Language.strings[key]
        return text !== undefined ? text : Language.tr(key)
    }
}

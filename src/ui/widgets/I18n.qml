pragma Singleton
import QtQuick
import Ostrel

// Of the singletons written in QML only this one imports the module (for AppState): two that did
// would each wait for the other to load, which the engine reports as a cyclic dependency.

// Texts for bindings: I18n.tr(key) is AppState.tr(key) that also re-evaluates when the language
// changes (a binding follows only the properties it reads; AppState.strings is one, a method
// call is not).
QtObject {
    function tr(key) {
        const text = AppState.strings[key]
        return text !== undefined ? text : AppState.tr(key)
    }
}

/*
 * Works out what the workflow buttons, the remote box and the status text show. A base view is
 * built from the application state, remote mode and the pending stop; a lost link and then a
 * request under way are laid over it, so the later layer wins. Nothing is kept between calls: the
 * same input gives the same view.
 */
#include "workflow/workflow_buttons.h"

#include "workflow/session_events.h"

WorkflowButtons WorkflowButtons::For(ApplicationState state, bool remoteMode, PendingStop stop,
                                     bool remoteAllowed) {
  WorkflowButtons view;
  switch (state) {
    case ApplicationStateChange:
      view.setLabel = Label::Set;
      view.setEnabled = !remoteMode;
      view.generateLabel = Label::Start;
      view.generateColours = Colours::AsSetButton;
      view.generateEnabled = false;
      view.remoteBox = remoteAllowed ? Enabling::Enabled : Enabling::Disabled;
      break;
    case ApplicationStateSet:
      // Until the end of a stopped run arrives, neither Change nor a new Start is offered.
      view.setLabel = Label::Change;
      view.setEnabled = !remoteMode && stop != PendingStop::AwaitingEnd;
      view.generateLabel = Label::Start;
      view.generateColours = Colours::Start;
      view.generateEnabled = !remoteMode && stop != PendingStop::AwaitingEnd;
      // Remote mode disables both buttons here, so the box stays enabled as the way out of it;
      // outside remote mode it is disabled.
      view.remoteBox = remoteMode ? Enabling::Enabled : Enabling::Disabled;
      break;
    case ApplicationStateRun:
      view.setLabel = Label::Unchanged;
      view.setEnabled = false;
      view.generateLabel = Label::Stop;
      view.generateColours = Colours::Stop;
      view.generateEnabled = !remoteMode && stop != PendingStop::AwaitingEnd;
      view.remoteBox = Enabling::Unchanged;
      view.status = stop == PendingStop::Unconfirmed ? STOP_UNCONFIRMED_TEXT : GENERATING_TEXT;
      break;
  }
  return view;
}

std::string_view ActivityText(SessionActivity activity) {
  switch (activity) {
    case SessionActivity::Setting:
      return "Setting...";
    case SessionActivity::Changing:
      return "Changing...";
    case SessionActivity::Starting:
      return "Starting...";
    case SessionActivity::Stopping:
      return "Stopping...";
    case SessionActivity::Reconnecting:
      return "Searching Control Unit...";
    case SessionActivity::None:
      break;
  }
  return {};
}

WorkflowButtons ButtonsFor(const SessionStatus& status, bool remoteAllowed) {
  WorkflowButtons view =
      WorkflowButtons::For(status.state, status.remoteMode, status.pendingStop, remoteAllowed);
  if (status.state == ApplicationStateRun && status.linkLost) {
    view.status = WorkflowButtons::LINK_LOST_TEXT;
  }
  // Comes last on purpose: while reconnecting after a lost link the text is "Searching Control
  // Unit...", not the lost-link text.
  if (status.activity != SessionActivity::None) {
    view.setEnabled = false;
    view.generateEnabled = false;
    view.remoteBox = WorkflowButtons::Enabling::Disabled;
    // The status only points at its text; ActivityText returns string literals, so it stays valid
    // after the snapshot is gone.
    view.status = ActivityText(status.activity);
  }
  return view;
}

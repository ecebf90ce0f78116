/*
 * Registers eight conversation commands, all async, each backed by one chat-store operation.
 * with_connection wraps every body: it takes a pooled connection first, then lets the body read
 * its named arguments, call the store and turn the outcome into JSON. Commands that only change
 * data answer JSON null on success. The others answer the new id, the summaries, the conversation
 * or null, the new pinned state, or the number deleted.
 */
#include "commands/chat/chat_store.hpp"
#include "commands/registry.hpp"
#include "core/db_pool.hpp"
#include "core/json_answer.hpp"

namespace commands {

namespace {
// Each command takes its own pooled connection for its whole run.
template <class F>
CommandBody with_connection(F run) {
  // The body holds its own copy of `run`, so the registered CommandBody does not depend on the
  // temporary lambda passed in; `*conn` is only valid during this call, so `run` must not keep the
  // reference.
  return [run](const CommandCall& call) -> core::Result<json> {
    CommandArgs args(call);
    // A failed pool request ends the call with that error before `run` reads any argument.
    QV_TRY(conn, core::get_db_connection());
    return run(args, *conn);
  };
}
}  // namespace

void register_chat_commands(std::vector<CommandRow>& rows) {
  using core::SqliteConnection;
  namespace chat = commands::chat;

  rows.push_back({"create_chat_session", CommandMode::Async,
                  with_connection([](const CommandArgs& args, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(name, args.get<std::string>("name"));
                    QV_TRY(id, chat::create_chat_session(conn, name));
                    // The answer is the new conversation's id as a JSON string.
                    return json(id);
                  })});
  rows.push_back({"get_chat_sessions", CommandMode::Async,
                  with_connection([](const CommandArgs&, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(summaries, chat::get_chat_sessions(conn));
                    return core::to_json_array(summaries);
                  })});
  rows.push_back({"get_chat_session", CommandMode::Async,
                  with_connection([](const CommandArgs& args, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY(session, chat::get_chat_session(conn, session_id));
                    // An unknown id is not an error; the page receives null.
                    if (!session) return json(nullptr);
                    return session->to_json();
                  })});
  rows.push_back({"add_message_to_session", CommandMode::Async,
                  with_connection([](const CommandArgs& args, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY(role, args.get<std::string>("role"));
                    QV_TRY(content, args.get<std::string>("content"));
                    // The message is appended on the store side with a UTC timestamp; the command
                    // itself takes no time argument.
                    QV_TRY_VOID(chat::add_message_to_session(conn, session_id, role, content));
                    return json(nullptr);
                  })});
  rows.push_back({"rename_chat_session", CommandMode::Async,
                  with_connection([](const CommandArgs& args, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY(new_name, args.get<std::string>("newName"));
                    QV_TRY_VOID(chat::rename_chat_session(conn, session_id, new_name));
                    return json(nullptr);
                  })});
  rows.push_back({"toggle_pin_session", CommandMode::Async,
                  with_connection([](const CommandArgs& args, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY(pinned, chat::toggle_pin_session(conn, session_id));
                    // The answer is the state after the toggle: true means the conversation is now
                    // pinned.
                    return json(pinned);
                  })});
  rows.push_back({"delete_chat_session", CommandMode::Async,
                  with_connection([](const CommandArgs& args, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(session_id, args.get<std::string>("sessionId"));
                    QV_TRY_VOID(chat::delete_chat_session(conn, session_id));
                    return json(nullptr);
                  })});
  rows.push_back({"clear_unpinned_sessions", CommandMode::Async,
                  with_connection([](const CommandArgs&, const SqliteConnection& conn) -> core::Result<json> {
                    QV_TRY(deleted, chat::clear_unpinned_sessions(conn));
                    // The answer is the number of rows deleted, zero when there were no unpinned
                    // conversations.
                    return json(deleted);
                  })});
}

}  // namespace commands

#include "clipboard-host/messages/inbox_answer.hpp"

#include "clipboard-host/core/json_write.hpp"

#include <utility>

namespace clipboard_host::messages {
namespace {

void write_record(core::json_writer& out, const inbox_record& record) {
  out.begin_object();
  out.key("account").string(record.Account);
  out.key("conversation").string(record.Conversation);
  out.key("sender").string(record.Sender);
  out.key("id").string(record.ID);
  out.key("kind").string(record.Kind);
  out.key("text").string(record.Text);
  out.key("created").integer(record.Created);
  out.end_object();
}

}  // namespace

std::string write_inbox_added(const inbox_added& added) {
  core::json_writer out;
  out.begin_object().key("added").integer(added.added).key("unhandled").integer(added.unhandled);
  out.end_object();
  return out.take_answer();
}

std::string write_inbox_page(const inbox_page& page) {
  core::json_writer out;
  out.begin_object().key("messages").begin_array();
  for (const auto& message : page.messages) {
    out.begin_object().key("source").string(message.source).key("record");
    write_record(out, message.record);
    out.key("arrived").integer(message.arrived);
    out.key("handled").boolean(message.handled);
    out.key("handled_at").integer(message.handled_at);
    out.end_object();
  }
  out.end_array().key("next");
  if (page.next) {
    out.begin_object().key("created").integer(page.next->created).key("id").string(page.next->id);
    out.end_object();
  } else {
    out.null();
  }
  out.key("unhandled").integer(page.unhandled).key("cursors").begin_array();
  for (const auto& cursor : page.cursors) {
    out.begin_object().key("source").string(cursor.source);
    out.key("conversation").string(cursor.conversation).key("newest").integer(cursor.newest);
    out.end_object();
  }
  out.end_array().key("recovered").string(page.recovered).end_object();
  return out.take_answer();
}

std::string write_inbox_marked(const inbox_marked& marked) {
  core::json_writer out;
  out.begin_object().key("id").string(marked.id).key("handled").boolean(marked.handled);
  out.key("handled_at").integer(marked.handled_at).key("unhandled").integer(marked.unhandled);
  out.end_object();
  return out.take_answer();
}

std::string write_watch_list(const watch_list& list) {
  core::json_writer out;
  out.begin_object().key("watch").begin_array();
  for (const auto& entry : list.entries) {
    out.begin_object().key("kind").string(entry.Kind).key("name").string(entry.Name);
    out.end_object();
  }
  out.end_array().key("adopted").boolean(list.adopted).end_object();
  return out.take_answer();
}

server::response inbox_json_answer(std::string body) {
  server::response answer;
  answer.headers.set(server::http::field::content_type, "application/json");
  answer.body = std::move(body);
  return answer;
}

}  // namespace clipboard_host::messages

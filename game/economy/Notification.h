#pragma once

// A list of argument-less handlers raised together. Handlers are added with a token that
// removes them again; a handler may add or remove handlers (itself included) while the
// list is being raised: removed ones are not called any more, added ones wait for the
// next raise.

#include <cstdint>
#include <functional>
#include <vector>

namespace game {

class Notification {
 public:
    using Handler = std::function<void()>;
    using Token = std::uint64_t;

    Token Add(Handler handler) {
        const Token token = ++lastToken_;
        entries_.push_back({token, std::move(handler)});
        return token;
    }
    void Remove(Token token) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->token == token) {
                entries_.erase(it);
                return;
            }
        }
    }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    void Raise() {
        std::vector<Token> tokens;
        tokens.reserve(entries_.size());
        for (const Entry& e : entries_) tokens.push_back(e.token);
        for (Token t : tokens) {
            for (const Entry& e : entries_) {
                if (e.token != t) continue;
                Handler call = e.handler;  // the entry may go away while it runs
                call();
                break;
            }
        }
    }

 private:
    struct Entry {
        Token token;
        Handler handler;
    };
    std::vector<Entry> entries_;
    Token lastToken_ = 0;
};

}  // namespace game

// Handle registries: membership decides, a retired object lives until its
// last pin goes and is destroyed once, and a walk or a call blocked on an
// object never holds the registry against other callers.
#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <vector>
#include "kernel/handle_registry.h"
#include "platform/lock.h"
#include "tests/support/side_thread.h"

namespace {

struct object {
    int value = 0;
    plat_lock own;   // the object's own lock, as a handle lock
};

std::vector<void*> destroyed;
plat_lock destroyed_lock = PLAT_LOCK_INIT;

void destroy_object(void* p)
{
    plat_lock_enter(&destroyed_lock);
    destroyed.push_back(p);
    plat_lock_leave(&destroyed_lock);
    auto* o = static_cast<object*>(p);
    plat_lock_destroy(&o->own);
    delete o;
}

object* make_object(int value)
{
    auto* o = new object;
    o->value = value;
    plat_lock_init(&o->own);
    return o;
}

class HandleRegistry : public ::testing::Test {
  protected:
    void SetUp() override
    {
        destroyed.clear();
        handle_registry_init(&reg, destroy_object);
    }
    void TearDown() override
    {
        // Whatever a test left live goes the way an owner's shut-down would.
        handle_registry_walk(
            &reg,
            [](void* o, void* r) {
                handle_registry_retire(static_cast<handle_registry*>(r), o);
                handle_registry_release(static_cast<handle_registry*>(r), o);
                return true;
            },
            &reg);
        EXPECT_EQ(handle_registry_count(&reg), 0u);
        handle_registry_tidy(&reg);
    }
    size_t times_destroyed(void* p)
    {
        size_t n = 0;
        for (void* d : destroyed)
            n += d == p;
        return n;
    }
    handle_registry reg;
};

} // namespace

TEST_F(HandleRegistry, AddressesOutsideTheSetAreUnknownAndNeverRead)
{
    object* live = make_object(1);
    ASSERT_TRUE(handle_registry_add(&reg, live));
    // Addresses that would fault if read: the registry only compares them.
    const void* strangers[] = {nullptr, reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0xFFFFFFF0u),
                               reinterpret_cast<char*>(live) + 1};
    for (const void* h : strangers) {
        SCOPED_TRACE(h);
        EXPECT_EQ(handle_registry_acquire(&reg, h), handle_state::unknown);
        EXPECT_EQ(handle_registry_retire(&reg, h), handle_state::unknown);
        handle_registry_release(&reg, h);   // ignored
    }
    EXPECT_EQ(handle_registry_count(&reg), 1u);
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(HandleRegistry, AddRefusesNullAndAnAddressAlreadyThere)
{
    object* o = make_object(1);
    EXPECT_FALSE(handle_registry_add(&reg, nullptr));
    EXPECT_TRUE(handle_registry_add(&reg, o));
    EXPECT_FALSE(handle_registry_add(&reg, o));
    EXPECT_EQ(handle_registry_count(&reg), 1u);
}

TEST_F(HandleRegistry, ARetiredObjectIsClosedUntilItsLastPinGoesThenUnknown)
{
    object* o = make_object(7);
    ASSERT_TRUE(handle_registry_add(&reg, o));
    ASSERT_EQ(handle_registry_acquire(&reg, o), handle_state::pinned);   // a call in progress
    ASSERT_EQ(handle_registry_acquire(&reg, o), handle_state::pinned);   // and another

    ASSERT_EQ(handle_registry_retire(&reg, o), handle_state::pinned);   // the closer's own pin
    EXPECT_EQ(handle_registry_acquire(&reg, o), handle_state::closed);
    EXPECT_EQ(handle_registry_retire(&reg, o), handle_state::closed);   // a second close

    handle_registry_release(&reg, o);   // the closer is done
    handle_registry_release(&reg, o);
    EXPECT_EQ(o->value, 7);   // still there for the call in progress
    EXPECT_TRUE(destroyed.empty());
    handle_registry_release(&reg, o);   // the last pin
    EXPECT_EQ(times_destroyed(o), 1u);
    EXPECT_EQ(handle_registry_count(&reg), 0u);
    EXPECT_EQ(handle_registry_acquire(&reg, o), handle_state::unknown);
    EXPECT_EQ(handle_registry_retire(&reg, o), handle_state::unknown);
}

TEST_F(HandleRegistry, ReleasesBeyondThePinsTakenDoNotDestroy)
{
    object* o = make_object(1);
    ASSERT_TRUE(handle_registry_add(&reg, o));
    handle_registry_release(&reg, o);   // no pin held: nothing changes
    ASSERT_EQ(handle_registry_acquire(&reg, o), handle_state::pinned);
    handle_registry_release(&reg, o);
    handle_registry_release(&reg, o);
    EXPECT_EQ(handle_registry_acquire(&reg, o), handle_state::pinned);
    handle_registry_release(&reg, o);
    EXPECT_TRUE(destroyed.empty());
}

TEST_F(HandleRegistry, ManyObjectsStayApartAsTheSetGrowsAndShrinks)
{
    std::vector<object*> objects;
    for (int i = 0; i < 100; i++) {
        objects.push_back(make_object(i));
        ASSERT_TRUE(handle_registry_add(&reg, objects.back()));
    }
    for (int i = 0; i < 100; i += 2) {
        ASSERT_EQ(handle_registry_retire(&reg, objects[size_t(i)]), handle_state::pinned);
        handle_registry_release(&reg, objects[size_t(i)]);
    }
    EXPECT_EQ(handle_registry_count(&reg), 50u);
    for (int i = 1; i < 100; i += 2) {
        ASSERT_EQ(handle_registry_acquire(&reg, objects[size_t(i)]), handle_state::pinned) << i;
        EXPECT_EQ(objects[size_t(i)]->value, i);
        handle_registry_release(&reg, objects[size_t(i)]);
    }
    EXPECT_EQ(destroyed.size(), 50u);
}

TEST_F(HandleRegistry, AWalkVisitsEachLiveObjectOnceAndSkipsRetiredAndNewOnes)
{
    object* a = make_object(1);
    object* b = make_object(2);
    object* c = make_object(3);
    for (object* o : {a, b, c})
        ASSERT_TRUE(handle_registry_add(&reg, o));
    ASSERT_EQ(handle_registry_retire(&reg, b), handle_state::pinned);   // closing, still pinned

    struct seen_t {
        handle_registry* reg;
        std::multiset<void*> seen;
        object* added = nullptr;
    } ctx{&reg, {}};
    uint32_t n = handle_registry_walk(
        &reg,
        [](void* o, void* p) {
            auto* s = static_cast<seen_t*>(p);
            s->seen.insert(o);
            if (!s->added) {   // an object opened during the walk is not visited
                s->added = make_object(9);
                handle_registry_add(s->reg, s->added);
            }
            // A visitor may close what it visits, as a shut-down does.
            EXPECT_EQ(handle_registry_retire(s->reg, o), handle_state::pinned);
            handle_registry_release(s->reg, o);
            EXPECT_EQ(static_cast<object*>(o)->value > 0, true);   // still pinned by the walk
            return true;
        },
        &ctx);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(ctx.seen, (std::multiset<void*>{a, c}));
    EXPECT_EQ(times_destroyed(a), 1u);
    EXPECT_EQ(times_destroyed(c), 1u);
    EXPECT_EQ(times_destroyed(b), 0u);
    handle_registry_release(&reg, b);
    EXPECT_EQ(times_destroyed(b), 1u);
    EXPECT_EQ(handle_registry_acquire(&reg, ctx.added), handle_state::pinned);
    handle_registry_release(&reg, ctx.added);
}

TEST_F(HandleRegistry, AWalkStopsWhenTheVisitorSaysSoAndTheNextWalkStartsAfresh)
{
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(handle_registry_add(&reg, make_object(i)));
    auto stop_after_two = [](void*, void* p) { return ++*static_cast<int*>(p) < 2; };
    int calls = 0;
    EXPECT_EQ(handle_registry_walk(&reg, stop_after_two, &calls), 2u);
    auto all = [](void*, void* p) { return ++*static_cast<int*>(p) > 0; };
    calls = 0;
    EXPECT_EQ(handle_registry_walk(&reg, all, &calls), 5u);
}

// One object's call blocks holding its own lock, the way a pipe read does:
// a walk waiting for that lock, and calls on other objects, go on.
TEST_F(HandleRegistry, AnObjectBlockedInACallStallsNoOtherObject)
{
    object* busy = make_object(1);
    object* other = make_object(2);
    ASSERT_TRUE(handle_registry_add(&reg, busy));
    ASSERT_TRUE(handle_registry_add(&reg, other));

    std::atomic<bool> inside{false}, let_go{false};
    side_thread blocked([&] {
        ASSERT_EQ(handle_registry_acquire(&reg, busy), handle_state::pinned);
        plat_lock_enter(&busy->own);
        inside = true;
        while (!let_go)
            nap_ms(1);
        plat_lock_leave(&busy->own);
        handle_registry_release(&reg, busy);
    });
    ASSERT_TRUE(eventually([&] { return inside.load(); }));

    // A closer of the busy object pins it and waits on its lock, not on the registry.
    side_thread closer([&] {
        ASSERT_EQ(handle_registry_retire(&reg, busy), handle_state::pinned);
        plat_lock_enter(&busy->own);
        plat_lock_leave(&busy->own);
        handle_registry_release(&reg, busy);
    });
    ASSERT_TRUE(eventually([&] {
        handle_state s = handle_registry_acquire(&reg, busy);
        if (s == handle_state::pinned)
            handle_registry_release(&reg, busy);
        return s == handle_state::closed;
    }));

    side_thread user([&] {
        for (int i = 0; i < 100; i++) {
            ASSERT_EQ(handle_registry_acquire(&reg, other), handle_state::pinned);
            plat_lock_enter(&other->own);
            other->value++;
            plat_lock_leave(&other->own);
            handle_registry_release(&reg, other);
        }
        object* fresh = make_object(3);
        ASSERT_TRUE(handle_registry_add(&reg, fresh));
    });
    EXPECT_TRUE(user.finished_within(2000));
    EXPECT_FALSE(closer.finished());
    EXPECT_EQ(times_destroyed(busy), 0u);

    let_go = true;
    EXPECT_TRUE(blocked.finished_within(2000));
    EXPECT_TRUE(closer.finished_within(2000));
    EXPECT_EQ(times_destroyed(busy), 1u);
}

// Calls and a close race on one object: every call either pins it and finds
// it whole or is refused, and it is destroyed exactly once, after them all.
TEST_F(HandleRegistry, CallsRacingACloseSeeAWholeObjectOrARefusal)
{
    for (int round = 0; round < 20; round++) {
        destroyed.clear();   // a later round may get the same address
        object* o = make_object(42);
        ASSERT_TRUE(handle_registry_add(&reg, o));
        std::atomic<int> refused{0}, served{0};
        std::vector<std::unique_ptr<side_thread>> callers;
        for (int t = 0; t < 4; t++)
            callers.push_back(std::make_unique<side_thread>([&] {
                for (int i = 0; i < 200; i++) {
                    handle_state s = handle_registry_acquire(&reg, o);
                    if (s != handle_state::pinned) {
                        refused++;
                        continue;
                    }
                    plat_lock_enter(&o->own);
                    EXPECT_EQ(o->value, 42);
                    plat_lock_leave(&o->own);
                    handle_registry_release(&reg, o);
                    served++;
                }
            }));
        side_thread closer([&] {
            ASSERT_EQ(handle_registry_retire(&reg, o), handle_state::pinned);
            plat_lock_enter(&o->own);
            plat_lock_leave(&o->own);
            handle_registry_release(&reg, o);
        });
        for (auto& c : callers)
            ASSERT_TRUE(c->finished_within(5000));
        ASSERT_TRUE(closer.finished_within(5000));
        EXPECT_EQ(refused + served, 800);
        EXPECT_EQ(times_destroyed(o), 1u);
        EXPECT_EQ(handle_registry_count(&reg), 0u);
    }
}

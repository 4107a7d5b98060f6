#pragma once
// Deferred deletion. An object that may be released from inside the
// simulation (an activity ending itself, a killed vehicle) is not deleted at
// once: it is released into its class's collector and deleted by the next
// collection pass, which the simulation tick runs before the step's tasks.
//
// UTL::GarbageNode<T, N>::Collector holds two fixed lists of N nodes
// {object, flag}:
// - the live list: every T is appended with flag 1 at construction, and all
//   its nodes leave both lists at destruction;
// - the released list: ReleaseGC finds the object's live node with flag 1,
//   clears the flag and appends {object, 1}, reporting true; an object that is
//   not live with flag 1 (already released, or left out of a full list)
//   reports false and nothing changes.
// A collection pass drops released nodes whose flag is 0, then takes the
// first node off and deletes its object, until the released list is empty
// (deleting may release more objects; they go in the same pass).
//
// T must derive from GarbageNode<T, N> and have a virtual destructor (or be
// the most derived type); objects are deleted with `delete`.
#include "core/Console.h"
#include "core/FixedVector.h"

namespace UTL {

// The collectors of every garbage-collected class, run in order of their
// rank (then of construction) by RunAll.
class CollectorBase {
public:
    CollectorBase(const CollectorBase&) = delete;
    CollectorBase& operator=(const CollectorBase&) = delete;

    // Deletes every released object of this collector.
    virtual void Collect() = 0;
    virtual unsigned CountReleased() const = 0;

    // Runs every collector's pass, lowest rank first.
    static void RunAll();

protected:
    explicit CollectorBase(int rank);
    virtual ~CollectorBase();

private:
    int mRank;
    CollectorBase* mNext;
    static constinit inline CollectorBase* sHead = nullptr;
};

template <class T, unsigned N> class GarbageNode {
public:
    // Nodes hold the GarbageNode part; the T is reached only once it is
    // complete (at release and deletion).
    struct Node {
        GarbageNode* object;
        int flag;
    };

    class Collector : public CollectorBase {
    public:
        explicit Collector(int rank) : CollectorBase(rank) {}
        ~Collector() override = default;

        void Collect() override {
            for (;;) {
                for (unsigned i = 0; i < mReleased.Size();) {
                    if (mReleased[i].flag == 0)
                        mReleased.EraseAt(i);
                    else
                        ++i;
                }
                if (mReleased.IsEmpty()) return;
                T* object = static_cast<T*>(mReleased[0].object);
                mReleased.EraseAt(0);
                delete object;
            }
        }
        unsigned CountReleased() const override { return mReleased.Size(); }
        unsigned CountLive() const { return mLive.Size(); }

    private:
        friend class GarbageNode;

        void Add(GarbageNode* object) {
            if (!mLive.PushBack(Node{object, 1}))
                ConsolePrintf("UTL::GarbageNode: collector of %u is full, an object is left out\n", N);
        }
        void Remove(GarbageNode* object) {
            RemoveFrom(mLive, object);
            RemoveFrom(mReleased, object);
        }
        bool Release(GarbageNode* object) {
            for (Node& n : mLive) {
                if (n.object == object && n.flag == 1) {
                    n.flag = 0;
                    mReleased.PushBack(Node{object, 1});
                    return true;
                }
            }
            return false;
        }
        static void RemoveFrom(FixedVector<Node, N>& list, GarbageNode* object) {
            for (unsigned i = 0; i < list.Size();) {
                if (list[i].object == object)
                    list.EraseAt(i);
                else
                    ++i;
            }
        }

        FixedVector<Node, N> mLive;
        FixedVector<Node, N> mReleased;
    };

    // The collector of T; built on first use with the rank the class gives
    // (T::kCollectorRank when present, else after the simulation's own).
    static Collector& GetCollector() {
        static Collector* sCollector = new Collector(RankOf());
        return *sCollector;
    }

    // Moves the object to the released list; false when it is not live (see
    // above).
    bool ReleaseGC() { return GetCollector().Release(this); }

    // Deletes every released object of T now.
    static void CollectGarbage() { GetCollector().Collect(); }

protected:
    GarbageNode() { GetCollector().Add(this); }
    GarbageNode(const GarbageNode&) : GarbageNode() {}
    GarbageNode& operator=(const GarbageNode&) { return *this; }
    ~GarbageNode() { GetCollector().Remove(this); }

private:
    static constexpr int RankOf() {
        if constexpr (requires { T::kCollectorRank; })
            return T::kCollectorRank;
        else
            return 100;
    }
};

} // namespace UTL

/*
 * Checks CTaskEvent. Its event types are allocated in increasing order, Clone copies both the
 * wxEvent state and the m_code and m_value fields, and the class can be created by name through wx
 * dynamic creation. It also checks that CThread::PostEvent queues events from any thread and that
 * the recording app receives them in posting order.
 */
#include "CTaskEvent.h"
#include "CThread.h"

#include "RecordingApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

TEST(TaskEventTest, TypesAreAllocatedInTableOrder)
{
    const wxEventType types[] = {
        EVT_TASK_START,          EVT_TASK_COMPLETE,       EVT_TASK_CONTROL,   EVT_TASK_ERROR,
        EVT_UPDATE_FILEPROGRESS, EVT_UPDATE_TOTALROGRESS, EVT_DOWNLOAD_START, EVT_DOWNLOAD_COMPLETE,
        EVT_INTRO_UPDATE,        EVT_UPDATE_GUI};
    // Compares each neighbouring pair, so the ten types must strictly increase in table order.
    for (size_t i = 1; i < sizeof types / sizeof types[0]; ++i)
        EXPECT_LT(types[i - 1], types[i]);
}

TEST(TaskEventTest, CloneCopiesEveryField)
{
    // A value with its high bits set checks that m_value keeps all 64 bits through Clone.
    CTaskEvent event(EVT_TASK_CONTROL, CONTROL_SENDMESSAGE, 0xFFFFFFFF00000001ULL);
    event.SetString("text");
    event.SetInt(42);
    event.SetId(7);
    // Veto makes IsAllowed false, so Clone must copy the allowed flag too.
    event.Veto();
    std::unique_ptr<wxEvent> copy(event.Clone());
    CTaskEvent* task = dynamic_cast<CTaskEvent*>(copy.get());
    ASSERT_NE(nullptr, task);
    EXPECT_EQ(EVT_TASK_CONTROL, task->GetEventType());
    EXPECT_EQ(static_cast<unsigned>(CONTROL_SENDMESSAGE), task->m_code);
    EXPECT_EQ(0xFFFFFFFF00000001ULL, task->m_value);
    EXPECT_EQ("text", task->GetString());
    EXPECT_EQ(42, task->GetInt());
    EXPECT_EQ(7, task->GetId());
    EXPECT_FALSE(task->IsAllowed());
}

TEST(TaskEventTest, ConstructorDefaultsAndDynamicCreation)
{
    CTaskEvent event(EVT_TASK_COMPLETE, TASK_CHECKVERSION, 1);
    EXPECT_EQ(0, event.GetId());
    EXPECT_TRUE(event.IsAllowed());
    // Dynamic creation uses the default constructor, whose event type is wxEVT_NULL.
    std::unique_ptr<wxObject> made(wxCreateDynamicObject("CTaskEvent"));
    CTaskEvent* byName = dynamic_cast<CTaskEvent*>(made.get());
    ASSERT_NE(nullptr, byName);
    EXPECT_EQ(wxEVT_NULL, byName->GetEventType());
}

TEST(TaskEventTest, QueuedPathDeliversCopiesInOrderFromAnyThread)
{
    // Take empties the recording first, so events posted by earlier tests do not enter the
    // comparison.
    RecordingApp::Get().Take();
    CThread::PostEvent(EVT_UPDATE_FILEPROGRESS, 5, 0);
    // Joining the worker before the next post fixes the order that is expected.
    std::thread worker([]() { CThread::PostEvent(EVT_TASK_ERROR, 11, 0); });
    worker.join();
    CThread::PostEvent(EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0x100000001ULL);
    const std::vector<RecordingApp::Posted> expected = {
        {EVT_UPDATE_FILEPROGRESS, 5, 0},
        {EVT_TASK_ERROR, 11, 0},
        {EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0x100000001ULL},
    };
    EXPECT_EQ(expected, RecordingApp::Get().Take());
}

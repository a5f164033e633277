#pragma once

#include "comm/ParGenFile.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// A collapsible panel of the settings stack: a header that folds the body.
class TCategoryPanel : public QWidget {
    Q_OBJECT
public:
    TCategoryPanel(QWidget* parent);
    QWidget* body() const { return m_body; }
    QPushButton* header() const { return m_header; }
    QLabel* chevron() const { return m_chevron; }
    static constexpr int Header_Height = 26;
    // Height from the bottom of the last visible control of the body.
    void fitTo(QWidget* lastControl);
    // The header band spans this width, its chevron at the right end.
    void setBandWidth(int width);
    bool expanded() const;
signals:
    void toggled();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void showChevron(bool hot);
    QPushButton* m_header;
    QLabel* m_chevron;
    QWidget* m_body;
    int m_fullHeight = Header_Height;
    int m_width = 440;
};

// The communication settings of the active configuration.
class TFParGen : public QDialog {
    Q_OBJECT
public:
    explicit TFParGen(QWidget* parent = nullptr);

    void FormShow();
    void Set_Lang();
    void Order_TAB_Panels();
    void Move_GroupBoxs();
    bool Controllo_Dati();
    void Btn_OKClick();

    // The controls' values, as ParGen.xml holds them.
    ParGenValues values() const;
    void setValues(const ParGenValues& v);

    bool Is_Change = false;

    QLabel *L_SW_Code, *L_SW_Desc;
    QPushButton *Btn_OK, *Btn_Cancel;
    QScrollArea* CPG;
    TCategoryPanel *CP_Hardware_Type, *CP_Serial_RS485_0, *CP_Serial_RS485_1, *CP_Ethernet;
    QLabel* L_Hardware_Type;
    QComboBox* CB_Hardware_Type;
    struct PortControls {
        QLabel *L_Baudrate, *L_Parity, *L_StopBits, *L_DataBits;
        QComboBox *CB_Baudrate, *CB_Parity, *CB_StopBits, *CB_DataBits;
    } Serial[2];
    QCheckBox* CB_Serial_RS485_1_EndLineRes;
    QLabel *L_Ethernet_IP, *L_Ethernet_SM, *L_Ethernet_TCP_Port, *L_Ethernet_UDP_Port;
    QLineEdit *E_Ethernet_IP[4], *E_Ethernet_SM[4], *E_Ethernet_GAT[4], *E_Ethernet_DNS[4];
    QLabel* DNS_Dots[3];
    QCheckBox *CB_Ethernet_En_GAT, *CB_Ethernet_DNS, *CB_Ethernet_Send_TimeOut;
    QLineEdit *E_Ethernet_TCP_Port, *E_Ethernet_UDP_Port;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void On_Change();
    void stackPanels();
    QWidget* m_stack;
};
